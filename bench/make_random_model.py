#!/usr/bin/python3
"""Writes a language model of about half a billion parameters with random weights, for
timing the planning benchmark on the real llama-server (its plans are meaningless).

The shape is a Qwen2 0.5B one (24 layers, width 896, 14 query and 2 key/value heads,
feed-forward 4,864, tied output) with the Qwen2 tokenizer and chat template that
llama.cpp's source ships as a vocabulary-only file; the matrices are Q8_0, as local
models are usually run. Nothing is downloaded. Needs numpy (Debian: python3-numpy).

    /usr/bin/python3 bench/make_random_model.py LLAMA_SRC OUT.gguf

LLAMA_SRC is the llama.cpp source tree (QUORBIT_LLAMA_SRC in the dependency cache's
paths.env); it provides the gguf writer and models/ggml-vocab-qwen2.gguf.
"""
import sys
from pathlib import Path

if len(sys.argv) != 3:
    sys.exit("usage: make_random_model.py LLAMA_SRC OUT.gguf")
llama_src, out = Path(sys.argv[1]), Path(sys.argv[2])
sys.path.insert(0, str(llama_src / "gguf-py"))

import numpy as np  # noqa: E402
from gguf import GGUFReader, GGUFWriter, GGMLQuantizationType, LlamaFileType, quants  # noqa: E402

ARCH = "qwen2"
WIDTH, LAYERS, HEADS, KV_HEADS, FFN = 896, 24, 14, 2, 4864
KV_WIDTH = WIDTH // HEADS * KV_HEADS

vocab = GGUFReader(llama_src / "models" / "ggml-vocab-qwen2.gguf")
tokens = vocab.fields["tokenizer.ggml.tokens"].contents()
rng = np.random.default_rng(47)


def matrix(rows, cols):
    # Small weights keep the activations finite through 24 random layers.
    w = rng.standard_normal((rows, cols), dtype=np.float32) * np.float32(0.02)
    return quants.quantize(w, GGMLQuantizationType.Q8_0)


out.parent.mkdir(parents=True, exist_ok=True)
tmp = out.with_name(out.name + ".part")
w = GGUFWriter(tmp, ARCH)
w.add_name("random qwen2 0.5b")
w.add_file_type(LlamaFileType.MOSTLY_Q8_0)
w.add_context_length(32768)
w.add_embedding_length(WIDTH)
w.add_block_count(LAYERS)
w.add_feed_forward_length(FFN)
w.add_head_count(HEADS)
w.add_head_count_kv(KV_HEADS)
w.add_rope_freq_base(1000000.0)
w.add_layer_norm_rms_eps(1e-6)
w.add_tokenizer_model(vocab.fields["tokenizer.ggml.model"].contents())
w.add_tokenizer_pre(vocab.fields["tokenizer.ggml.pre"].contents())
w.add_token_list(tokens)
w.add_token_types(vocab.fields["tokenizer.ggml.token_type"].contents())
w.add_token_merges(vocab.fields["tokenizer.ggml.merges"].contents())
im_end = tokens.index("<|im_end|>")
w.add_eos_token_id(im_end)
w.add_bos_token_id(vocab.fields["tokenizer.ggml.bos_token_id"].contents())
w.add_pad_token_id(vocab.fields["tokenizer.ggml.padding_token_id"].contents())
w.add_add_bos_token(False)
w.add_chat_template(vocab.fields["tokenizer.chat_template"].contents())

q8 = GGMLQuantizationType.Q8_0
ones = np.ones(WIDTH, dtype=np.float32)
w.add_tensor("token_embd.weight", matrix(len(tokens), WIDTH), raw_dtype=q8)
for i in range(LAYERS):
    b = f"blk.{i}."
    w.add_tensor(b + "attn_norm.weight", ones)
    w.add_tensor(b + "attn_q.weight", matrix(WIDTH, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "attn_q.bias", np.zeros(WIDTH, dtype=np.float32))
    w.add_tensor(b + "attn_k.weight", matrix(KV_WIDTH, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "attn_k.bias", np.zeros(KV_WIDTH, dtype=np.float32))
    w.add_tensor(b + "attn_v.weight", matrix(KV_WIDTH, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "attn_v.bias", np.zeros(KV_WIDTH, dtype=np.float32))
    w.add_tensor(b + "attn_output.weight", matrix(WIDTH, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "ffn_norm.weight", ones)
    w.add_tensor(b + "ffn_gate.weight", matrix(FFN, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "ffn_up.weight", matrix(FFN, WIDTH), raw_dtype=q8)
    w.add_tensor(b + "ffn_down.weight", matrix(WIDTH, FFN), raw_dtype=q8)
w.add_tensor("output_norm.weight", ones)

w.write_header_to_file()
w.write_kv_data_to_file()
w.write_tensors_to_file()
w.close()
tmp.rename(out)
params = len(tokens) * WIDTH + LAYERS * (2 * WIDTH * WIDTH + 2 * KV_WIDTH * WIDTH + 3 * FFN * WIDTH)
print(f"{out}: {params / 1e6:.0f} M parameters, {out.stat().st_size / 1e6:.0f} MB")
