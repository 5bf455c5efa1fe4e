// The hint to a name the header lacks: which name is meant and what
// differs; and a text shown as the user sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "header_hints.h"

// The hint names the closest header name. When the only difference is case, blanks, a no-break
// space, composed versus decomposed letters or R's check.names rewriting, it also says which. The
// no-break space and normalization notes say whose name, the header's or the model's, has which
// form. A merely close name gets no note. A name too far, two letters long or looked up in an
// empty header gets "".
TEST(HeaderHints, NearestNameAndWhatDiffers) {
    const struct {
        std::string name;
        std::vector<std::string> header;
        std::string hint;
    } cases[] = {
        {"a", {"x", "A"}, "; did you mean \"A\"? (the case differs)"},
        {"mean radius", {"mean  radius"}, "; did you mean \"mean  radius\"? (the blanks differ)"},
        {"mean radius", {"mean\xC2\xA0radius"},
         "; did you mean \"mean\\u00a0radius\"? (the header's has a no-break space (U+00A0))"},
        {"mean\xC2\xA0radius", {"mean radius"},
         "; did you mean \"mean radius\"? (the model's has a no-break space (U+00A0))"},
        {"\xC3\xA9t\xC3\xA9", {"e\xCC\x81te\xCC\x81"},
         "; did you mean \"e\xCC\x81te\xCC\x81\"? (the same letters, decomposed (Unicode NFD) in "
         "the header, composed (NFC) in the model)"},
        {"e\xCC\x81", {"\xC3\xA9"},
         "; did you mean \"\xC3\xA9\"? (the same letters, composed (Unicode NFC) in the header, "
         "decomposed (NFD) in the model)"},
        // Letters compared decomposed: the case of an accented letter too.
        {"\xC3\x89TAT", {"e\xCC\x81tat"}, "; did you mean \"e\xCC\x81tat\"? (the case differs)"},
        {"mean radius", {"mean.radius"}, "; did you mean \"mean.radius\"? (R's check.names writes '.' for blanks and signs)"},
        {"1st", {"X1st"}, "; did you mean \"X1st\"? (R's check.names writes '.' for blanks and signs)"},
        {"mean.radius", {"mean radius"},
         "; did you mean \"mean radius\"? (the model's name is written as R's check.names writes it)"},
        {"texture", {"textur", "tex"}, "; did you mean \"textur\"?"},
        {"texture", {"volume"}, ""},
        {"ab", {"ac"}, ""},  // too short to guess
        {"radius", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(missing_name_hint(c.name, c.header), c.hint) << c.name;
}

TEST(HeaderHints, ShowTextEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"x \"y\"", "\"x \\\"y\\\"\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\t\r\n\v\x7f\\", "\"\\t\\r\\n\\x0b\\x7f\\\\\""},
        {"\xC2\xA0", "\"\\u00a0\""},
        {"Gr\xC3\xB6\xC3\x9F" "e", "\"Gr\xC3\xB6\xC3\x9F" "e\""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(show_text(text), shown);
}
