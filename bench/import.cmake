# Import and export benchmarks: a 1,000,000-line text file and a
# 100,000-row workbook into the points table, 1,000,000 points out to text.
add_executable(bench_import_text ${CMAKE_CURRENT_LIST_DIR}/import/bench_import_text.cpp)
target_link_libraries(bench_import_text PRIVATE vermo_import)
add_executable(bench_import_xlsx ${CMAKE_CURRENT_LIST_DIR}/import/bench_import_xlsx.cpp)
target_link_libraries(bench_import_xlsx PRIVATE vermo_import)
target_compile_definitions(bench_import_xlsx PRIVATE VERMO_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}/import")
add_executable(bench_export_text ${CMAKE_CURRENT_LIST_DIR}/import/bench_export_text.cpp)
target_link_libraries(bench_export_text PRIVATE vermo_import)
