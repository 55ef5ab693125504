quorbit_bench(dictation_text LIBS quorbit_core)
