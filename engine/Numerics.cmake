# The engine's results are defined bit for bit: no contraction into fused
# multiply-add and no fast-math, in every target of the project (and of the
# engine built alone, tests/engine/alone).
add_compile_options(-ffp-contract=off -fno-fast-math)
