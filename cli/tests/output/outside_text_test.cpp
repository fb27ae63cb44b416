#include "plumewise/cli/output/outside_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace plumewise::cli::output {
namespace {

// A cell that needs no change views the text itself; one that does is written out, and both
// forms show what cell_text shows.
TEST(CellView, ViewsTheTextUnlessItNeedsAChange) {
    // "\r\n" counts as one line break, while a lone "\r" is spelled out. A no-break space at the
    // end is trimmed too. The literal before "2J" is split because the hex escape would otherwise
    // take in the 2.
    const struct {
        std::string_view text;
        std::string_view cell;
        bool copied;
    } cases[] = {
        {"Fill and merge PDF forms", "Fill and merge PDF forms", false},
        {"Trailing blanks  \t", "Trailing blanks", false},
        {"  Leading blanks stay", "  Leading blanks stay", false},
        {"Folded text\n", "Folded text", false},
        {"", "", false},
        {" \n ", "", false},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9", false},
        {"two\nlines", "two lines", true},
        {"windows\r\nlines\r\n", "windows lines", true},
        {"Red \x1b[31malert", "Red \\u001b[31malert", true},
        {"bell\a and C1 \xc2\x9b" "2J", "bell\\u0007 and C1 \\u009b2J", true},
        {"lone\rreturn", "lone\\u000dreturn", true},
        {"tab\tstays", "tab\tstays", false},
    };
    for (const auto& c : cases) {
        // New for each row, so its being empty shows that nothing was written. It must outlive the
        // view, which may point into it.
        std::string changed;
        const std::string_view cell = cell_view(c.text, changed);
        EXPECT_EQ(cell, c.cell) << c.text;
        EXPECT_EQ(!changed.empty(), c.copied) << c.text;
        if (!c.copied) {
            // Equal text would not rule out a copy, so the addresses are compared. Trimming
            // happens only at the end, so the start stays the same even when the cell is empty.
            EXPECT_EQ(cell.data(), c.text.data()) << c.text;
        } else {
            EXPECT_EQ(cell.data(), changed.data()) << c.text;
        }
        EXPECT_EQ(cell_text(c.text), c.cell) << c.text;
    }
}

}  // namespace
}  // namespace plumewise::cli::output
