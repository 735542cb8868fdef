// Saved state: the wrapped "PluvoState" XML, restore rules and the stored window width.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

using namespace ombrin_test;

namespace
{
// Saves the processor's state into a fresh, empty block and returns it.
juce::MemoryBlock saved(PluvoProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(PluvoProcessor& p, const juce::MemoryBlock& block)
{
    // The block size is narrowed to int, the type setStateInformation takes.
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// The framework's XML wrapper built by hand, so the length field can lie.
juce::MemoryBlock wrap(const std::string& xml, long long lengthField = -2)
{
    // The default -2 means the real text length. Any other value is written as given after
    // truncation to 32 bits, so tests can put in 0, -1, INT_MIN or lengths longer than the text.
    const auto length = (int32_t) (lengthField == -2 ? (long long) xml.size() : lengthField);
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    // Little-endian bytes of the length. -1, for example, becomes four 0xFF bytes.
    const uint8_t le[4] = { (uint8_t) length, (uint8_t) (length >> 8), (uint8_t) (length >> 16), (uint8_t) (length >> 24) };
    block.append(le, 4);
    block.append(xml.data(), xml.size());
    // A trailing zero byte. The layout is a 4-byte magic, a 4-byte length, the text and a
    // terminator, 9 bytes besides the text.
    block.append("", 1);
    return block;
}

std::string stateXml(const std::string& rootAttributes, const std::string& param = "<PARAM id=\"pluvo\" value=\"31.75\"/>",
                     const std::string& tag = "PluvoState")
{
    // Builds an XML declaration, then a root element with the given attributes, one child and a
    // closing tag of the same name.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + rootAttributes + ">" + param + "</" + tag + ">";
}

float pluvoValue(PluvoProcessor& p) { return p.parameters.getRawParameterValue("pluvo")->load(); }

// A processor holding something other than the defaults, to see whether a restore changed it.
void setUp63_5And600(PluvoProcessor& p)
{
    // 63.5 and 600 differ from the defaults 0 and 520, so any change a restore makes becomes
    // visible.
    setAmount(p, 63.5f);
    p.setEditorWidth(600);
}
} // namespace

TEST(SavedState, NewProcessorWritesTheWrappedXml)
{
    PluvoProcessor p;
    auto block = saved(p);
    // Nine bytes is the smallest possible wrapper: the 8-byte header and the terminator.
    ASSERT_GE(block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(std::memcmp(bytes, "\x56\x43\x32\x21", 4), 0);
    // The length field is read as an unsigned little-endian number. It must equal the size minus
    // the 8 header bytes and the one terminator.
    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const std::string text(reinterpret_cast<const char*>(bytes + 8), length);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PluvoState><PARAM id=\"pluvo\" value=\"0.0\"/></PluvoState>");

    // An unmodified state into another new processor changes nothing visible.
    PluvoProcessor other;
    restore(other, block);
    EXPECT_EQ(pluvoValue(other), 0.0f);
    EXPECT_EQ(other.editorWidth(), 520);
    // Saving again gives the same bytes, so a default state survives a restore unchanged.
    EXPECT_EQ(saved(other), block);
}

TEST(SavedState, RoundTripIntoANewProcessor)
{
    PluvoProcessor p;
    setUp63_5And600(p);
    auto block = saved(p);
    const std::string text(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PluvoState editorWidth=\"600\"><PARAM id=\"pluvo\" value=\"63.5\"/></PluvoState>");

    PluvoProcessor q;
    restore(q, block);
    EXPECT_EQ(pluvoValue(q), 63.5f);
    // The normalised value shows the range: 63.5 of a range from 0 to 127 is exactly 0.5.
    EXPECT_EQ(pluvoParameter(q).getValue(), 0.5f);
    EXPECT_EQ(q.editorWidth(), 600);

    // Saving replaces whatever the block held before.
    juce::MemoryBlock reused(1000, true);
    q.getStateInformation(reused);
    EXPECT_EQ(reused, block);
}

TEST(SavedState, MalformedDataIsIgnored)
{
    const auto good = stateXml(" editorWidth=\"450\"");
    auto wrongMagic = wrap(good);
    static_cast<char*>(wrongMagic.getData())[0] = 'W';
    auto eightBytes = wrap(good);
    // Cut down to the 8 header bytes, one byte short of the 9-byte minimum.
    eightBytes.setSize(8);
    auto noTerminator = wrap(good);
    noTerminator.setSize(noTerminator.getSize() - 1);

    const struct { const char* name; juce::MemoryBlock data; } cases[] = {
        { "empty", {} },
        { "8 bytes", eightBytes },
        { "wrong first byte", wrongMagic },
        { "length 0", wrap(good, 0) },
        { "length -1", wrap(good, -1) },
        { "length INT_MIN", wrap(good, INT_MIN) },
        { "length cuts the root element", wrap(good, (long long) good.find("value=") + 8) },
        { "not XML", wrap("this is not xml") },
        { "other root tag", wrap(stateXml(" editorWidth=\"450\"", "<PARAM id=\"pluvo\" value=\"1\"/>", "OtherState")) },
        { "root tag with a prefix", wrap(stateXml("", "", "PluvoStateX")) },
        { "unterminated root", wrap("<?xml version=\"1.0\"?> <PluvoState editorWidth=\"450\"><PARAM id=\"pluvo\" value=\"1\"/>") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, c.data);
        EXPECT_EQ(pluvoValue(p), 63.5f);
        EXPECT_EQ(p.editorWidth(), 600);
    }

    // A null pointer with any size below 9 never reaches the reader's memory access.
    PluvoProcessor p;
    setUp63_5And600(p);
    // A null pointer with size 0 must leave the state untouched.
    p.setStateInformation(nullptr, 0);
    EXPECT_EQ(p.editorWidth(), 600);
}

TEST(SavedState, RefusedTextsChangeNothing)
{
    std::string deep = "<PluvoState editorWidth=\"450\"><PARAM id=\"pluvo\" value=\"1\"/>";
    // The root, PARAM and 63 nested elements make 65 element starts in all.
    for (int i = 0; i < 63; ++i)
        deep += "<a>";
    std::string deepEnd;
    for (int i = 0; i < 63; ++i)
        deepEnd += "</a>";
    std::string padded = stateXml(" editorWidth=\"450\"");
    // 64 KiB of spaces before the closing tag push an otherwise valid text over the size limit.
    // The 60 KiB padding at the end of this test is still accepted.
    padded.insert(padded.size() - std::string("</PluvoState>").size(), std::string(64 * 1024, ' '));

    const struct { const char* name; std::string text; } cases[] = {
        { "one invalid UTF-8 byte", stateXml(" editorWidth=\"450\"", "<PARAM id=\"pluvo\" value=\"6\xB3.5\"/>") },
        { "truncated UTF-8 sequence", stateXml(" editorWidth=\"45\xC3\"") },
        { "overlong UTF-8 form", stateXml(" editorWidth=\"4\xC0\xB5" "0\"") },
        { "UTF-8 surrogate", stateXml(" editorWidth=\"450\"", "<PARAM id=\"pluvo\" value=\"1\" x=\"\xED\xA0\x80\"/>") },
        { "UTF-8 beyond U+10FFFF", stateXml(" editorWidth=\"450\"", "<PARAM id=\"pluvo\" value=\"1\" x=\"\xF4\x90\x80\x80\"/>") },
        { "more element starts than a state has", deep + deepEnd + "</PluvoState>" },
        { "text over the size limit", padded },
        { "document type", "<!DOCTYPE PluvoState><PluvoState editorWidth=\"450\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, wrap(c.text));
        EXPECT_EQ(pluvoValue(p), 63.5f);
        EXPECT_EQ(p.editorWidth(), 600);
    }

    // A huge block is refused from its first 64 KiB: the rest is never read.
    {
        PluvoProcessor p;
        setUp63_5And600(p);
        juce::MemoryBlock huge = wrap(stateXml(" editorWidth=\"450\""), INT_MAX);
        // Growing the block to 64 MiB and filling everything after the header with '<' overwrites
        // the wrapped XML. The declared length is INT_MAX, and the data has no zero byte.
        huge.setSize(64 << 20, false);
        std::memset(static_cast<char*>(huge.getData()) + 8, '<', huge.getSize() - 8);
        restore(p, huge);
        EXPECT_EQ(pluvoValue(p), 63.5f);
        EXPECT_EQ(p.editorWidth(), 600);
    }

    // Well-formed characters of every length are accepted.
    {
        PluvoProcessor p;
        restore(p, wrap(stateXml(" editorWidth=\"450\" x=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xEF\xBF\xBD\xF4\x8F\xBF\xBF\"")));
        EXPECT_EQ(p.editorWidth(), 450);
        EXPECT_EQ(pluvoValue(p), 31.75f);
    }

    // Just within the limits: accepted.
    std::string within = stateXml(" editorWidth=\"450\"");
    // 60 KiB of padding stays within the size limit, so this otherwise identical text must
    // restore.
    within.insert(within.size() - std::string("</PluvoState>").size(), std::string(60 * 1024, ' '));
    PluvoProcessor p;
    restore(p, wrap(within));
    EXPECT_EQ(p.editorWidth(), 450);
}

TEST(SavedState, RecordWhoseValueIsNotAFiniteNumberIsIgnored)
{
    // Text that does not parse as a finite number leaves 63.5 in place. Finite values are clamped
    // to the range, so -5 gives 0 and 500 gives 127. Surrounding spaces and exponent form are
    // accepted.
    const struct { const char* value; float expected; } cases[] = {
        { "nan", 63.5f }, { "inf", 63.5f }, { "-inf", 63.5f }, { "1e999", 63.5f }, { "", 63.5f }, { "abc", 63.5f },
        { "31.75", 31.75f }, { " 100 ", 100.0f }, { "1e2", 100.0f }, { "-5", 0.0f }, { "500", 127.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, wrap(stateXml("", std::string("<PARAM id=\"pluvo\" value=\"") + c.value + "\"/>")));
        EXPECT_EQ(pluvoValue(p), c.expected);
        // The next save writes a number again.
        const std::string text(static_cast<const char*>(saved(p).getData()) + 8);
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
}

TEST(SavedState, AcceptedVariants)
{
    const auto good = stateXml(" editorWidth=\"450\"");
    auto noTerminator = wrap(good);
    noTerminator.setSize(noTerminator.getSize() - 1);
    // A length field 1000 bytes past the text, followed by extra bytes after the zero byte. The
    // test expects reading to stop at the terminator.
    auto trailingGarbage = wrap(good, (long long) good.size() + 1000);

    const struct { const char* name; juce::MemoryBlock data; } cases[] = {
        { "exact", wrap(good) },
        { "length larger than the data", wrap(good, INT_MAX) },
        { "length larger, garbage after the zero byte", [&] { auto b = trailingGarbage; b.append("<junk", 5); return b; }() },
        { "no terminator", noTerminator },
        { "tag differs in letter case", wrap(stateXml(" editorWidth=\"450\"", "<PARAM id=\"pluvo\" value=\"31.75\"/>", "pluvostate")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, c.data);
        EXPECT_EQ(pluvoValue(p), 31.75f);
        EXPECT_EQ(p.editorWidth(), 450);
    }
}

TEST(SavedState, RestoreReplacesTheWholeTree)
{
    {
        SCOPED_TRACE("no editorWidth: back to 520");
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, wrap(stateXml("")));
        EXPECT_EQ(p.editorWidth(), 520);
        EXPECT_EQ(pluvoValue(p), 31.75f);
        const std::string text(static_cast<const char*>(saved(p).getData()) + 8);
        // The next save carries no editorWidth attribute at all.
        EXPECT_EQ(text.find("editorWidth"), std::string::npos);
    }
    {
        SCOPED_TRACE("PARAM without value: the default 0");
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, wrap(stateXml(" editorWidth=\"500\"", "<PARAM id=\"pluvo\"/>")));
        // A PARAM element without a value puts the parameter back at its default of 0.
        EXPECT_EQ(pluvoValue(p), 0.0f);
        EXPECT_EQ(p.editorWidth(), 500);
    }
    {
        SCOPED_TRACE("no PARAM child: the parameter keeps its value");
        PluvoProcessor p;
        setUp63_5And600(p);
        restore(p, wrap(stateXml(" editorWidth=\"500\"", "")));
        EXPECT_EQ(pluvoValue(p), 63.5f);
        EXPECT_EQ(p.editorWidth(), 500);
        // The framework adds the record back, so the next save carries the value.
        PluvoProcessor q;
        restore(q, saved(p));
        EXPECT_EQ(pluvoValue(q), 63.5f);
    }
}

TEST(EditorWidth, LimitedOnWriting)
{
    // Widths are clamped to 400..620 when stored: 399 becomes 400, 621 becomes 620, and the
    // extremes of int become the nearest bound.
    const struct { int in; int stored; } cases[] = {
        { 300, 400 }, { 399, 400 }, { 400, 400 }, { 500, 500 }, { 620, 620 }, { 621, 620 },
        { 700, 620 }, { INT_MIN, 400 }, { INT_MAX, 620 }, { 0, 400 },
    };
    PluvoProcessor p;
    EXPECT_EQ(p.editorWidth(), 520);
    // A new processor reports 520 without any editorWidth property stored.
    EXPECT_FALSE(p.parameters.state.hasProperty("editorWidth"));
    for (const auto& c : cases)
    {
        p.setEditorWidth(c.in);
        EXPECT_EQ(p.editorWidth(), c.stored) << c.in;
        // The stored property itself is limited, not only the reading.
        EXPECT_EQ((int) p.parameters.state.getProperty("editorWidth"), c.stored) << c.in;
    }
}

TEST(EditorWidth, LimitedOnReadingARestoredValue)
{
    // Restored text is clamped to 400..620. Text that is not a number, empty text and nan give
    // 400, and 450.9 becomes 450. 4294967696 is 2^32 + 400, which a read wrapping at 32 bits would
    // turn into an in-range 400; it must give 620.
    const struct { const char* text; int width; } cases[] = {
        { "1000", 620 }, { "-5", 400 }, { "not a number", 400 }, { "450.9", 450 },
        { "", 400 }, { "400", 400 }, { "620", 620 }, { "  510", 510 },
        // However many digits: limited, never wrapped around.
        { "4294967696", 620 }, { "-4294967296", 400 }, { "4294967296000000000000000000000000000000000000", 620 },
        { "1e999", 620 }, { "-1e999", 400 }, { "nan", 400 },
    };
    for (const auto& c : cases)
    {
        PluvoProcessor p;
        restore(p, wrap(stateXml(std::string(" editorWidth=\"") + c.text + "\"")));
        EXPECT_EQ(p.editorWidth(), c.width) << "\"" << c.text << "\"";
    }
}
