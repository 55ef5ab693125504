quorbit_bench(settings_bench LIBS quorbit_core)
