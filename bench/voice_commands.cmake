quorbit_bench(voice_commands LIBS quorbit_core)
