# Transfer benchmark: a 1 GiB device project sent to a discarding receiver
# on 127.0.0.1, against a plain copy of the same bytes through a socket.
add_executable(bench_transfer ${CMAKE_CURRENT_LIST_DIR}/transfer/bench_transfer.cpp)
target_link_libraries(bench_transfer PRIVATE vermo_transfer Threads::Threads)
