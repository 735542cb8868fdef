#include "ShaderCode.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrin::shadercode
{
namespace
{
    enum class Kind { word, other, lineEnd };

    struct Token
    {
        Kind kind;
        std::string_view text;
        // A '(' follows at once, with no space: how a function-like macro's
        // name is told from an object-like one's.
        bool parenAttached = false;
    };

    bool isWordStart (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isWordChar (char c) { return isWordStart (c) || isDigit (c); }

    // The text with every backslash-newline removed, as the preprocessor
    // joins such lines before anything else.
    std::string spliced (std::string_view text)
    {
        std::string out;
        out.reserve (text.size());

        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\\' && text.substr (i + 1, 1) == "\n")
                ++i;
            else if (text[i] == '\\' && text.substr (i + 1, 2) == "\r\n")
                i += 2;
            else
                out.push_back (text[i]);
        }

        return out;
    }

    // The tokens of spliced text, each line's end among them; false once
    // there are more than `limit` tokens besides the line ends. A comment
    // is a space, so a block comment's line ends don't end a line.
    bool tokenize (std::string_view s, size_t limit, std::vector<Token>& tokens)
    {
        size_t counted = 0;

        for (size_t i = 0; i < s.size();)
        {
            const char c = s[i];
            const size_t start = i;

            if (c == '\n')
            {
                tokens.push_back ({ Kind::lineEnd, s.substr (i++, 1) });
                continue;
            }

            if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
            {
                ++i;
                continue;
            }

            if (s.substr (i, 2) == "//")
            {
                i = std::min (s.find ('\n', i), s.size());
                continue;
            }

            if (s.substr (i, 2) == "/*")
            {
                const auto end = s.find ("*/", i + 2);
                i = end == std::string_view::npos ? s.size() : end + 2;
                continue;
            }

            if (++counted > limit)
                return false;

            if (isWordStart (c))
            {
                while (i < s.size() && isWordChar (s[i]))
                    ++i;

                tokens.push_back ({ Kind::word, s.substr (start, i - start), i < s.size() && s[i] == '(' });
            }
            else if (isDigit (c) || (c == '.' && i + 1 < s.size() && isDigit (s[i + 1])))
            {
                // A number with its fraction, exponent and suffix: 7, .5, 1.5e-3, 0x1Fu.
                while (i < s.size() && (isWordChar (s[i]) || s[i] == '.'
                                         || ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                    ++i;

                tokens.push_back ({ Kind::other, s.substr (start, i - start) });
            }
            else
            {
                tokens.push_back ({ Kind::other, s.substr (i++, 1) });
            }
        }

        return true;
    }

    // A name that some code uses, with what stands around it: a macro
    // expands wherever its name stands, a function where a call of it may.
    struct Use
    {
        std::string_view name;
        std::string_view next;        // the token after it, if any
        std::string_view declaring;   // outside the bodies: the word or ']' before it, if any
        bool inMacro = false;
    };

    // A function's body or an object-like macro's replacement: its tokens
    // and the names it uses.
    struct Definition
    {
        size_t tokens = 0;
        std::vector<Use> uses;
    };

    struct Code
    {
        std::vector<Definition> definitions;
        // The definitions of each name; overloaded functions share one.
        std::unordered_map<std::string_view, std::vector<size_t>> macros, functions;
        Definition outside;    // everything else: declarations, directives
        bool followable = true;
    };

    bool isOneOf (std::string_view word, std::initializer_list<std::string_view> words)
    {
        return std::find (words.begin(), words.end(), word) != words.end();
    }

    // The words that tell a top-level '{' opening a struct's members or an
    // interface block's from a function's body.
    const std::initializer_list<std::string_view> blockWords { "struct", "uniform", "in", "out", "buffer" };

    bool opensBlock (std::string_view previous, std::string_view beforeThat)
    {
        return previous == "struct" || isOneOf (beforeThat, blockWords);
    }

    // Splits the tokens into macro and function definitions and the rest.
    // The count must see the structure the compiler sees, so text whose
    // structure the preprocessor may change is not followed: conditional
    // directives (which could hide a brace), a macro holding a brace, and
    // braces that open or close nothing the text shows.
    Code scan (const std::vector<Token>& t, const std::vector<size_t>& extra)
    {
        Code code;
        constexpr size_t none = (size_t) -1;
        size_t owner = none;             // the function whose body the scan is in
        int braces = 0, parens = 0;      // depths; parens only outside bodies
        std::string_view candidate;      // outside bodies: the word before the last outer '('
        size_t lastClose = none;         // ... and where that '(' closed
        size_t headExtra = 0;            // ... and the storage its parameters declare
        size_t previous = none, beforePrevious = none;   // the last tokens that are not line ends
        bool lineStart = true;

        const auto text = [&t] (size_t i) { return i == none ? std::string_view() : t[i].text; };
        const auto nextText = [&t] (size_t i, size_t end)
        {
            while (++i < end)
                if (t[i].kind != Kind::lineEnd)
                    return t[i].text;

            return std::string_view();
        };

        for (size_t i = 0; i < t.size() && code.followable; ++i)
        {
            const Token& token = t[i];

            if (token.kind == Kind::lineEnd)
            {
                lineStart = true;
                continue;
            }

            // A preprocessor directive, to the end of its line.
            if (lineStart && token.text == "#")
            {
                size_t end = i + 1;
                while (end < t.size() && t[end].kind != Kind::lineEnd)
                    ++end;

                const auto directive = end > i + 1 ? t[i + 1].text : std::string_view();
                Definition* into = &code.outside;
                size_t first = i;

                if (isOneOf (directive, { "if", "ifdef", "ifndef", "elif", "else", "endif" }))
                    code.followable = false;

                if (directive == "define" && end > i + 2 && t[i + 2].kind == Kind::word)
                {
                    // A function-like macro copies its arguments as often as
                    // its replacement names them.
                    code.followable = code.followable && ! t[i + 2].parenAttached;
                    code.outside.tokens += 3;
                    code.macros[t[i + 2].text].push_back (code.definitions.size());
                    code.definitions.emplace_back();
                    into = &code.definitions.back();
                    first = i + 3;
                }

                for (size_t k = first; k < end; ++k)
                {
                    // A replacement that pastes names (##) makes names the
                    // text never shows, one with a brace makes structure.
                    if (into != &code.outside && isOneOf (t[k].text, { "#", "{", "}" }))
                        code.followable = false;

                    ++into->tokens;

                    if (t[k].kind == Kind::word)
                        into->uses.push_back ({ t[k].text, nextText (k, end), {}, into != &code.outside });
                }

                i = end - 1;
                continue;
            }

            lineStart = false;

            if (owner == none && braces == 0)
            {
                if (token.text == "(" && parens++ == 0)
                {
                    candidate = previous != none && t[previous].kind == Kind::word ? t[previous].text : std::string_view();
                    headExtra = 0;
                }
                else if (token.text == ")" && --parens == 0)
                    lastClose = i;
                else if (token.text == "{")
                {
                    if (parens == 0 && previous != none && previous == lastClose && ! candidate.empty())
                    {
                        // A function's body begins. Its parameters are
                        // made afresh at every call, as its locals are.
                        code.functions[candidate].push_back (code.definitions.size());
                        owner = code.definitions.size();
                        code.definitions.emplace_back();
                        code.outside.tokens -= headExtra;
                        code.definitions.back().tokens += headExtra;
                    }
                    else if (parens != 0 || ! opensBlock (text (previous), text (beforePrevious)))
                    {
                        code.followable = false;
                    }
                }
                else if (token.text == "}")
                {
                    code.followable = false;
                }
            }

            Definition& target = owner == none ? code.outside : code.definitions[owner];
            target.tokens += 1 + extra[i];

            if (owner == none && braces == 0 && parens > 0)
                headExtra += extra[i];

            if (token.kind == Kind::word)
            {
                // Outside the bodies, a name after a type (a word or an
                // array's ']') is being declared, a function's name too.
                const bool afterType = owner == none && braces == 0 && previous != none
                                       && (t[previous].kind == Kind::word || t[previous].text == "]");
                target.uses.push_back ({ token.text, nextText (i, t.size()), afterType ? t[previous].text : std::string_view() });
            }
            else if (token.text == "{")
            {
                ++braces;
            }
            else if (token.text == "}" && braces > 0 && --braces == 0)
            {
                owner = none;
            }

            beforePrevious = previous;
            previous = i;
        }

        code.followable = code.followable && braces == 0 && parens == 0;

        // A macro that renames a function, or a word the scan reads the
        // structure by, would make the compiler see other definitions.
        for (const auto& entry : code.macros)
            if (code.functions.count (entry.first) != 0 || isOneOf (entry.first, blockWords))
                code.followable = false;

        return code;
    }

    size_t saturatedSum (size_t a, size_t b, size_t cap) { return std::min (a + b, cap); }
    // The preprocessed code may be this many times the limit before the
    // text is refused unread: each function's expansion is within the
    // limit, but a text of many functions could make the whole code long.
    constexpr size_t expansionFactor = 16;

    size_t saturatedProduct (size_t a, size_t b, size_t cap) { return b != 0 && a > cap / b ? cap : std::min (a * b, cap); }

    // The code the compiler meets, as the preprocessor hands it over: the
    // tokens outside the directives with every object-like macro replaced
    // (rescanned, a macro not replaced within its own replacement), and for
    // each token the index of the text's token it stands for (a macro's
    // use). False once there are more than `cap` tokens.
    bool preprocessed (const std::vector<Token>& t, size_t cap,
                       std::vector<std::string_view>& code, std::vector<size_t>& origin)
    {
        std::unordered_map<std::string_view, std::vector<std::string_view>> macros;
        struct Frame { const std::vector<std::string_view>* replacement; size_t next; std::string_view name; };
        std::vector<Frame> expanding;
        std::unordered_map<std::string_view, int> active;
        bool lineStart = true;

        const auto emit = [&] (std::string_view word, size_t from)
        {
            if (auto m = macros.find (word); m != macros.end() && active[word] == 0)
            {
                ++active[word];
                expanding.push_back ({ &m->second, 0, word });
                return true;
            }

            code.push_back (word);
            origin.push_back (from);
            return code.size() <= cap;
        };

        for (size_t i = 0; i < t.size(); ++i)
        {
            if (t[i].kind == Kind::lineEnd)
            {
                lineStart = true;
                continue;
            }

            if (lineStart && t[i].text == "#")
            {
                size_t end = i + 1;
                while (end < t.size() && t[end].kind != Kind::lineEnd)
                    ++end;

                if (end > i + 2 && t[i + 1].text == "define")
                {
                    auto& replacement = macros[t[i + 2].text];
                    replacement.clear();
                    for (size_t k = i + 3; k < end; ++k)
                        replacement.push_back (t[k].text);
                }
                else if (end > i + 2 && t[i + 1].text == "undef")
                {
                    macros.erase (t[i + 2].text);
                }

                i = end - 1;
                continue;
            }

            lineStart = false;

            if (! emit (t[i].text, i))
                return false;

            while (! expanding.empty())
            {
                Frame& frame = expanding.back();

                if (frame.next == frame.replacement->size())
                {
                    --active[frame.name];
                    expanding.pop_back();
                }
                else if (! emit ((*frame.replacement)[frame.next++], i))
                {
                    return false;
                }
            }
        }

        return true;
    }

    bool isBuiltInType (std::string_view w)
    {
        if (isOneOf (w, { "float", "int", "uint", "bool", "double" }) || w.find ("sampler") != std::string_view::npos)
            return true;

        for (const auto prefix : { "vec", "ivec", "uvec", "bvec", "dvec", "mat", "dmat" })
            if (w.substr (0, std::string_view (prefix).size()) == prefix && w.size() > std::string_view (prefix).size()
                && isDigit (w[std::string_view (prefix).size()]))
                return true;

        return false;
    }

    // The numbers a built-in type holds: 4 for vec4, 6 for mat2x3.
    size_t componentsOf (std::string_view w)
    {
        const auto digits = w.find_first_of ("234");

        if (digits == std::string_view::npos)
            return 1;

        const size_t n = (size_t) (w[digits] - '0');
        const bool matrix = w.find ("mat") != std::string_view::npos;

        if (! matrix)
            return n;

        return digits + 2 < w.size() && w[digits + 1] == 'x' ? n * (size_t) (w[digits + 2] - '0') : n * n;
    }

    // The value of an integer literal (7, 0x1F, 017, 7u), or 0 when `w` is
    // none.
    size_t integerLiteral (std::string_view w, size_t cap)
    {
        if (! w.empty() && (w.back() == 'u' || w.back() == 'U'))
            w.remove_suffix (1);

        if (w.empty() || ! isDigit (w[0]))
            return 0;

        size_t base = 10, value = 0, i = 0;

        if (w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
            base = 16, i = 2;
        else if (w.size() > 1 && w[0] == '0')
            base = 8, i = 1;

        for (; i < w.size(); ++i)
        {
            const char c = w[i];
            const size_t digit = isDigit (c) ? (size_t) (c - '0')
                               : (c >= 'a' && c <= 'f') ? (size_t) (c - 'a' + 10)
                               : (c >= 'A' && c <= 'F') ? (size_t) (c - 'A' + 10) : base;
            if (digit >= base)
                return 0;

            value = saturatedSum (saturatedProduct (value, base, cap), digit, cap);
        }

        return value;
    }

    // The storage that the preprocessed code declares, in tokens per token:
    // each variable, parameter or array constructor costs its numbers
    // (tokensPerNumber each) in place of its name's one token, a struct's
    // numbers being its members'. An array's size must be an integer
    // literal; a name or an expression, which could be any constant, makes
    // the text refused (false), as does an unsized array that no
    // initializer bounds. What precedes a '[' tells a size from an index: a
    // type (a built-in type or a struct the text declares) or a name right
    // after one, or after a comma in a declaration, is being declared.
    bool storage (const std::vector<std::string_view>& e, size_t cap, std::vector<size_t>& extra)
    {
        struct Level
        {
            size_t declared = 0;        // the numbers of the type a declaration here declares, 0 if none
            bool aggregate = false;     // ... a struct's or an array's
            bool structBody = false, block = false, initializer = false;
            std::string_view name;      // a struct's
            size_t members = 0;         // a struct's or a block's numbers
        };

        std::vector<Level> levels (1);
        std::unordered_map<std::string_view, size_t> structs;
        std::string_view pendingStruct;
        bool structNext = false;
        const auto at = [&e] (size_t i) { return i < e.size() ? e[i] : std::string_view(); };
        const auto isWord = [] (std::string_view w) { return ! w.empty() && isWordStart (w[0]); };
        const auto typeSize = [&] (std::string_view w) -> size_t
        {
            if (isBuiltInType (w))
                return componentsOf (w);

            const auto s = structs.find (w);
            return s == structs.end() ? 0 : s->second;
        };

        // The product of the sizes in the '[' ... ']' pairs from `i`, and
        // where they end; false for a size that is not an integer literal.
        // An empty pair is allowed where `bounded` says an initializer or a
        // constructor's arguments follow.
        const auto dimensions = [&] (size_t& i, size_t& product, const auto& bounded)
        {
            product = 1;
            bool unsized = false;

            while (at (i) == "[")
            {
                if (at (i + 1) == "]")
                {
                    unsized = true;
                    i += 2;
                    continue;
                }

                const size_t n = integerLiteral (at (i + 1), cap);

                if (n == 0 || at (i + 2) != "]")
                    return false;

                product = saturatedProduct (product, n, cap);
                i += 3;
            }

            return ! unsized || bounded (i);
        };

        // A name declared with a type of `elementSize` numbers, which is an
        // aggregate (a struct's or an array's), and its own sizes if any.
        const auto declare = [&] (size_t name, size_t elementSize, bool aggregate, size_t& end)
        {
            size_t count = 1;
            end = name + 1;

            if (! dimensions (end, count, [&] (size_t k) { return at (k) == "="; }))
                return false;

            if (at (end) == "(")    // a function: its result is made by its body
                return true;

            const size_t numbers = saturatedProduct (elementSize, count, cap);
            Level& level = levels.back();

            if (level.structBody)
                level.members = saturatedSum (level.members, numbers, cap);
            else if (aggregate || end > name + 1)
                extra[name] = saturatedProduct (numbers, tokensPerNumber, cap) - 1;

            return true;
        };

        for (size_t i = 0; i < e.size(); ++i)
        {
            const std::string_view w = e[i];
            Level& level = levels.back();

            if (w == "struct")
            {
                structNext = true;
                pendingStruct = isWord (at (i + 1)) && at (i + 2) == "{" ? at (i + 1) : std::string_view();
                if (! pendingStruct.empty())
                    ++i;
            }
            else if (w == "{")
            {
                Level inner;
                inner.structBody = structNext;
                inner.name = pendingStruct;
                inner.block = levels.size() == 1 && ! structNext && i >= 2 && isWord (at (i - 1))
                              && isOneOf (at (i - 2), { "uniform", "in", "out", "buffer" });
                inner.structBody = inner.structBody || inner.block;
                inner.initializer = i >= 1 && (at (i - 1) == "=" || ((at (i - 1) == "," || at (i - 1) == "{") && level.initializer));
                structNext = false;
                pendingStruct = {};
                levels.push_back (inner);
            }
            else if (w == "}" && levels.size() > 1)
            {
                const Level inner = levels.back();
                levels.pop_back();
                Level& outer = levels.back();

                if (inner.structBody)
                {
                    const size_t size = std::max (inner.members, (size_t) 1);
                    outer.declared = size;
                    outer.aggregate = true;

                    if (! inner.name.empty())
                        structs[inner.name] = size;

                    if (inner.block)
                        extra[i] = saturatedProduct (size, tokensPerNumber, cap);

                    if (isWord (at (i + 1)))
                    {
                        size_t end = 0;
                        if (! declare (i + 1, size, true, end))
                            return false;
                        i = end - 1;
                    }
                }
                else if (! inner.initializer)
                {
                    outer.declared = 0;
                    outer.aggregate = false;
                }
            }
            else if (w == "(" || w == "[")
            {
                levels.emplace_back();
            }
            else if ((w == ")" || w == "]") && levels.size() > 1)
            {
                levels.pop_back();
            }
            else if (w == ";")
            {
                level.declared = 0;
                level.aggregate = false;
            }
            else if (w == "," && level.declared != 0 && isWord (at (i + 1)) && typeSize (at (i + 1)) == 0)
            {
                size_t end = 0;
                if (! declare (i + 1, level.declared, level.aggregate, end))
                    return false;
                i = end - 1;
            }
            else if (const size_t size = typeSize (w); size != 0 && (i == 0 || at (i - 1) != "struct"))
            {
                // A type, perhaps with sizes: an array's constructor, or
                // a declaration.
                size_t end = i + 1, count = 1;
                const auto bounded = [&] (size_t k) { return at (k) == "(" || (isWord (at (k)) && at (k + 1) == "="); };

                if (! dimensions (end, count, bounded))
                    return false;

                const size_t numbers = saturatedProduct (size, count, cap);
                const bool aggregate = end > i + 1 || ! isBuiltInType (w);

                if (isWord (at (end)) && typeSize (at (end)) == 0)
                {
                    level.declared = numbers;
                    level.aggregate = aggregate;
                    if (! declare (end, numbers, aggregate, end))
                        return false;
                }
                else if (aggregate && ! level.structBody)
                {
                    // A constructor makes its value afresh where it stands.
                    extra[i] = saturatedProduct (numbers, tokensPerNumber, cap) - 1;
                }

                i = end - 1;
            }
        }

        return true;
    }
}

std::size_t expandedSize (std::string_view text, std::size_t limit)
{
    const size_t over = limit + 1;
    const std::string joined = spliced (text);
    std::vector<Token> tokens;

    if (! tokenize (joined, limit, tokens))
        return over;

    const size_t raw = (size_t) std::count_if (tokens.begin(), tokens.end(), [] (const Token& t) { return t.kind != Kind::lineEnd; });

    // The storage the code declares, charged to the text's tokens that
    // stand for it, so that a function's share is counted at every call.
    std::vector<std::string_view> compiled;
    std::vector<size_t> origin, extra (tokens.size(), 0);

    {
        std::vector<size_t> compiledExtra;

        if (! preprocessed (tokens, saturatedProduct (limit, expansionFactor, (size_t) -1), compiled, origin))
            return over;

        compiledExtra.assign (compiled.size(), 0);

        if (! storage (compiled, over, compiledExtra))
            return over;

        for (size_t k = 0; k < compiled.size(); ++k)
            extra[origin[k]] = saturatedSum (extra[origin[k]], compiledExtra[k], over);
    }

    const Code code = scan (tokens, extra);

    if (! code.followable)
        return over;

    // A node per macro name and per function name: its size expanded is the
    // largest of its definitions', each its tokens plus the expanded sizes
    // of the nodes it uses. Found depth first without recursion, since a
    // text may chain thousands of definitions.
    struct Node
    {
        const std::vector<size_t>* definitions;
        std::vector<std::vector<size_t>> uses;   // per definition, the nodes used
        int state = 0;                           // 0 unseen, 1 being sized, 2 sized
        size_t size = 0;
    };

    std::vector<Node> nodes;
    std::unordered_map<std::string_view, size_t> macroNode, functionNode;

    for (auto* map : { &code.macros, &code.functions })
        for (const auto& [name, list] : *map)
        {
            (map == &code.macros ? macroNode : functionNode)[name] = nodes.size();
            nodes.push_back ({ &list, {}, 0, 0 });
        }

    // The node that a use expands, if any. The preprocessor replaces a
    // macro's name wherever it stands. A function's name is a call unless
    // it is being declared; it may be one when a '(' or a macro follows
    // it, or when a macro holds it.
    const auto resolve = [&] (const Use& use) -> size_t
    {
        if (auto m = macroNode.find (use.name); m != macroNode.end())
            return m->second;

        const auto f = functionNode.find (use.name);
        const bool declared = ! use.declaring.empty() && macroNode.count (use.declaring) == 0;
        const bool call = use.inMacro || use.next == "(" || macroNode.count (use.next) != 0;

        return f != functionNode.end() && call && ! declared ? f->second : (size_t) -1;
    };

    const auto usedNodes = [&] (const Definition& d)
    {
        std::vector<size_t> used;

        for (const auto& use : d.uses)
            if (const size_t n = resolve (use); n != (size_t) -1)
                used.push_back (n);

        return used;
    };

    for (auto& node : nodes)
        for (const size_t d : *node.definitions)
            node.uses.push_back (usedNodes (code.definitions[d]));

    std::vector<size_t> stack;

    for (size_t root = 0; root < nodes.size(); ++root)
    {
        stack.push_back (root);

        while (! stack.empty())
        {
            Node& node = nodes[stack.back()];

            if (node.state == 0)
            {
                // Every node still being sized is one that this one is
                // reached from: a use of one of them is a cycle.
                node.state = 1;

                for (const auto& used : node.uses)
                    for (const size_t n : used)
                    {
                        if (nodes[n].state == 1)
                            return over;

                        if (nodes[n].state == 0)
                            stack.push_back (n);
                    }

                continue;
            }

            if (node.state == 1)
            {
                for (size_t k = 0; k < node.uses.size(); ++k)
                {
                    size_t size = code.definitions[(*node.definitions)[k]].tokens;

                    for (const size_t n : node.uses[k])
                        size = saturatedSum (size, nodes[n].size, over);

                    node.size = std::max (node.size, size);
                }

                node.state = 2;
            }

            stack.pop_back();
        }
    }

    // The linked program: the code outside the bodies with its uses
    // expanded, and the largest function expanded.
    size_t linked = code.outside.tokens;

    for (const size_t n : usedNodes (code.outside))
        linked = saturatedSum (linked, nodes[n].size, over);

    size_t largestFunction = 0;

    for (const auto& entry : functionNode)
        largestFunction = std::max (largestFunction, nodes[entry.second].size);

    return std::min (std::max (raw, saturatedSum (linked, largestFunction, over)), over);
}
}
