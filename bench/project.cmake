# Device project benchmarks: loading and writing 1,000,000 points.
add_executable(bench_project_open ${CMAKE_CURRENT_LIST_DIR}/project/bench_project_open.cpp)
target_link_libraries(bench_project_open PRIVATE vermo_project)
add_executable(bench_project_write ${CMAKE_CURRENT_LIST_DIR}/project/bench_project_write.cpp)
target_link_libraries(bench_project_write PRIVATE vermo_project)
