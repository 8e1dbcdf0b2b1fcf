# Extra targets of the drawing database: its benchmark (built, never run by
# CTest).
kan_add_benchmark(kanhost_db_bench SOURCES tests/db/bench/db_bench.cpp LIBS kanhost)
