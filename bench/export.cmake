# Save-project benchmarks: the tile step on a 20,000-parcel map, the vector
# export of 1,000,000 segments and the points writer of 1,000,000 points,
# each against its peer (QGIS's own tiler, a bare SQLite insert), and the
# Save run's preparation of a 200,000-entity drawing, part by part.
add_executable(bench_export_tiles ${CMAKE_CURRENT_LIST_DIR}/export/bench_export_tiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/BenchWebTiles.cpp)
# --web: the loopback web map server of the tests.
target_link_libraries(bench_export_tiles PRIVATE vermo_export vermo_test_support)
add_executable(bench_export_vectors ${CMAKE_CURRENT_LIST_DIR}/export/bench_export_vectors.cpp)
target_link_libraries(bench_export_vectors PRIVATE vermo_export)
add_executable(bench_export_points ${CMAKE_CURRENT_LIST_DIR}/export/bench_export_points.cpp)
target_link_libraries(bench_export_points PRIVATE vermo_export)
add_executable(bench_save_prepare ${CMAKE_CURRENT_LIST_DIR}/export/bench_save_prepare.cpp)
target_link_libraries(bench_save_prepare PRIVATE vermo_export)
