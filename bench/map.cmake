# Map benchmark: a large DXF drawing read into map layers, and the whole map
# drawn once off screen, as the canvas draws it in the background.
add_executable(bench_map ${CMAKE_CURRENT_LIST_DIR}/map/bench_map.cpp)
target_link_libraries(bench_map PRIVATE vermo_map)
