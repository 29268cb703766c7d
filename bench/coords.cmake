# Coordinate benchmarks: 1965-zone polynomial evaluations and WGS 84 conversions.
add_executable(bench_cs65 ${CMAKE_CURRENT_LIST_DIR}/coords/bench_cs65.cpp)
target_link_libraries(bench_cs65 PRIVATE vermo_coords)
add_executable(bench_latlon ${CMAKE_CURRENT_LIST_DIR}/coords/bench_latlon.cpp)
target_link_libraries(bench_latlon PRIVATE vermo_coords)
