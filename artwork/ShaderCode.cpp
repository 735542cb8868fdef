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
    Code scan (const std::vector<Token>& t)
    {
        Code code;
        constexpr size_t none = (size_t) -1;
        size_t owner = none;             // the function whose body the scan is in
        int braces = 0, parens = 0;      // depths; parens only outside bodies
        std::string_view candidate;      // outside bodies: the word before the last outer '('
        size_t lastClose = none;         // ... and where that '(' closed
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
                    candidate = previous != none && t[previous].kind == Kind::word ? t[previous].text : std::string_view();
                else if (token.text == ")" && --parens == 0)
                    lastClose = i;
                else if (token.text == "{")
                {
                    if (parens == 0 && previous != none && previous == lastClose && ! candidate.empty())
                    {
                        // A function's body begins.
                        code.functions[candidate].push_back (code.definitions.size());
                        owner = code.definitions.size();
                        code.definitions.emplace_back();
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
            ++target.tokens;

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
}

std::size_t expandedSize (std::string_view text, std::size_t limit)
{
    const size_t over = limit + 1;
    const std::string joined = spliced (text);
    std::vector<Token> tokens;

    if (! tokenize (joined, limit, tokens))
        return over;

    const size_t raw = (size_t) std::count_if (tokens.begin(), tokens.end(), [] (const Token& t) { return t.kind != Kind::lineEnd; });
    const Code code = scan (tokens);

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
