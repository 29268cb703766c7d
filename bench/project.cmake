# Device project benchmark: loading 1,000,000 points (the writer's benchmark
# is bench_export_points, with the real WGS 84 conversion).
add_executable(bench_project_open ${CMAKE_CURRENT_LIST_DIR}/project/bench_project_open.cpp)
target_link_libraries(bench_project_open PRIVATE vermo_project)
