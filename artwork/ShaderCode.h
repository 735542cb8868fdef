#pragma once

// The size of a fragment shader's code as the compiler meets it, counted
// from its text before any compiler sees it.
//
// The GL compiler's work, and the depth of its recursion, grow with the code
// after its preprocessor has expanded the macros and its linker has inlined
// every call, which a short text can make exponentially long: a few hundred
// bytes of macros or functions that each use the one before twice expand to
// millions of statements. So the count is of that code, in tokens (names,
// numbers, and each other character), with comments and white space free.

#include <cstddef>
#include <string_view>

namespace ombrin::shadercode
{
    // The largest code the faceplate renderer compiles, in the tokens that
    // expandedSize counts, and the stack of the thread it compiles on.
    //
    // Mesa's GLSL compiler recurses over the expression tree, so its stack
    // grows with the depth of the code, and code can deepen with every
    // token. Measured on Mesa 22.3: a long left-leaning sum (s + s + ... + s)
    // takes about 210 bytes of stack a token; chained statements such as
    // "s = sin(s * 1.0001 + 0.1);", which the optimizer grafts into one
    // tree, about 190; a run of unary operators (! ! ... ! x), the worst
    // found, about 680 (its parser ends such runs at 10,000). At 8192 tokens
    // that is 5.5 MiB at most. 8192 tokens are 24 times the shipped shader's
    // 345, some 30 KB of code written as it is. The thread gets 32 MiB,
    // nearly six times the worst measured, for shapes not found; only the
    // pages it touches take memory, and it ends with the build.
    //
    // Compile time does not follow the stack. With the software GL
    // (llvmpipe), 8192 tokens of chained arithmetic or of most built-in
    // functions compile in 0.1 to 3 s, but 2,700 nested calls of sin take
    // 10 to 13 s, of atan 50 s, 2,000 nested matrix products 3 minutes, and
    // 340 nested matrix inversions (1024 tokens) 45 s, growing with the
    // square of their length: no limit that admits the shipped shader keeps
    // every text within a few seconds.
    //
    // Storage costs as well. An array read or written at an index the
    // compiler can't know is lowered element by element, and the compile
    // grows with the numbers it holds, 4 for a vec4, 16 for a mat4. With
    // llvmpipe, float a[8000] so used takes 6 s and 340 MB (the same in
    // loops over it), vec4 a[8000] 23 s and 1.1 GB, mat4 a[2000] 26 s, a
    // struct of float[90] times 90 the same as 8100 floats; float
    // a[100000] took 96 s and 3.3 GB. So each number declared costs
    // tokensPerNumber tokens: at the limit, some 4000 floats, which take
    // 2.9 s and 210 MB. The indexing itself costs no more than its tokens:
    // 400 reads at computed indices of a float[2000] take 2.3 s, 1,000
    // copies of one to another 1.2 s.
    constexpr std::size_t maxTokens = 8192;
    constexpr std::size_t tokensPerNumber = 2;
    constexpr std::size_t compileStackBytes = (std::size_t) 32 << 20;

    // The larger of the text's own tokens and the tokens of its largest
    // function with every call of the text's own functions and every use of
    // its own object-like macros replaced by the callee's size (recursively),
    // plus the code outside the functions. Counts stop above `limit`: any
    // size above it gives limit + 1.
    //
    // Each variable, parameter or constructor of an array or a struct
    // counts tokensPerNumber tokens for every number it holds, in place of
    // its name's one token; a function's locals and parameters count at
    // every call. An array's size must be an integer literal: one given by
    // a name or an expression, or left out with no initializer to bound
    // it, gives limit + 1. Indexing (v[2], a[i]) is told from a size by
    // what precedes the '[': a type, or a name declared after one, is
    // being declared.
    //
    // Texts whose expansion this count can't follow give limit + 1 as well,
    // as does anything through which the preprocessor could show the
    // compiler other definitions than the text shows: a function-like
    // macro; a macro that pastes names (##), holds a brace, or is named as
    // one of the text's functions or as struct, uniform, in, out or buffer;
    // a conditional directive (#if, #ifdef, #ifndef, #elif, #else, #endif);
    // a brace that opens neither a function's body nor a struct's or an
    // interface block's members, or that closes nothing; a macro or
    // function that reaches itself.
    std::size_t expandedSize (std::string_view text, std::size_t limit);
}
