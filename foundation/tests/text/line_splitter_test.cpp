/*
 * Feeds a LineSplitter bytes cut at different places and checks what its receiver gets. A line
 * arrives with its line feed, if it has one, and with the count of bytes dropped beyond the line
 * limit. A last line without a line feed comes out at finish, which therefore follows the last
 * feed. The receiver's return value decides whether feeding goes on.
 */
#include "plumewise/foundation/text/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plumewise::foundation::text {
namespace {

using Lines = std::vector<std::pair<std::string, std::size_t>>;

// Feeds `pieces` in turn, then ends the stream.
Lines split(const std::vector<std::string>& pieces, std::size_t max_line) {
    LineSplitter splitter(max_line);
    Lines lines;
    auto take = [&](std::string_view line, std::size_t cut) {
        // Copies the view, so that the collected lines do not depend on storage the splitter may
        // reuse.
        lines.emplace_back(std::string(line), cut);
        return true;
    };
    for (const std::string& piece : pieces) EXPECT_TRUE(splitter.feed(piece, take));
    EXPECT_TRUE(splitter.finish(take));
    return lines;
}

TEST(LineSplitter, GivesEachLineWhereverThePiecesAreCut) {
    constexpr std::size_t kAny = std::string::npos;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::size_t max_line;
        Lines lines;
    };
    // The limit counts the line feed. With a limit of 4, "abcdef\n" has 7 bytes: "abcd" is kept
    // and 3 are reported cut, while "abc" and "\n" make exactly 4 and lose nothing.
    const Case cases[] = {
        {"whole lines", {"a\nbb\n"}, kAny, {{"a\n", 0}, {"bb\n", 0}}},
        {"a line over three pieces", {"ab", "cd", "e\nf\n"}, kAny, {{"abcde\n", 0}, {"f\n", 0}}},
        {"last line without a line feed", {"a\nlast"}, kAny, {{"a\n", 0}, {"last", 0}}},
        {"empty lines and pieces", {"", "\n", "", "\n"}, kAny, {{"\n", 0}, {"\n", 0}}},
        {"carriage returns are bytes", {"a\r\n"}, kAny, {{"a\r\n", 0}}},
        {"a long line cut, its line feed too", {"abcdef\nxy\n"}, 4, {{"abcd", 3}, {"xy\n", 0}}},
        {"a long line cut across pieces", {"ab", "cdef", "gh\nok\n"}, 3, {{"abc", 6}, {"ok\n", 0}}},
        {"the line limit exactly", {"abc", "\n"}, 4, {{"abc\n", 0}}},
        {"a cut last line", {"abcdef"}, 2, {{"ab", 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.pieces, c.max_line), c.lines) << c.name;
}

TEST(LineSplitter, StopsWhenTheReceiverSaysSo) {
    LineSplitter splitter;
    std::vector<std::string> seen;
    auto first_only = [&](std::string_view line, std::size_t) {
        seen.emplace_back(line);
        return false;
    };
    // The refusal comes back as feed's own result, and "two\n" is not handed over although it lies
    // in the same piece.
    EXPECT_FALSE(splitter.feed("one\ntwo\n", first_only));
    EXPECT_EQ(seen, std::vector<std::string>{"one\n"});
}

TEST(LineSplitter, HoldsNoMoreThanTheLineLimitOfAnEndlessLine) {
    LineSplitter splitter(1000);
    const std::string block(65536, 'a');
    std::size_t cut = 0;
    for (int i = 0; i < 100; ++i) {
        splitter.feed(block, [](std::string_view, std::size_t) { return true; });
        EXPECT_LE(splitter.pending(), 1000u);
    }
    splitter.finish([&](std::string_view line, std::size_t dropped) {
        EXPECT_EQ(line.size(), 1000u);
        cut = dropped;
        return true;
    });
    // 100 blocks of 65536 bytes make 6553600; 1000 are kept, so 6552600 are reported cut.
    EXPECT_EQ(cut, 100u * block.size() - 1000u);
}

// However the pipe's reads cut a long line, the splitter asks for no more room than the line limit:
// grown by doubling, its room would depend on the first piece's size and could pass twice the
// limit, the line copied and held twice at each step.
TEST(LineSplitter, HoldsALongLineInNoMoreRoomThanTheLineLimit) {
    constexpr std::size_t kLimit = 4 * 1024 * 1024;
    const std::string line = std::string(3 * 1024 * 1024, 'a') + "\n";
    // The line has 3145729 bytes, under the limit of 4194304. Doubling from each of these first
    // pieces would overshoot that limit, ending at 6144000, 4194368 and 4194308 bytes.
    for (const std::size_t piece : {std::size_t{3000}, std::size_t{65537}, std::size_t{1024 * 1024 + 1}}) {
        LineSplitter splitter(kLimit);
        std::string taken;
        // Takes a line that spanned pieces as it was held.
        auto take = [&](auto&& whole, std::size_t cut) {
            EXPECT_EQ(cut, 0u);
            // Forwarding lets a string passed as an rvalue hand over its buffer, so the capacity
            // checked below is the one the splitter asked for; a copy would show its own.
            taken = std::string(std::forward<decltype(whole)>(whole));
            return true;
        };
        for (std::size_t at = 0; at < line.size(); at += piece) {
            splitter.feed(std::string_view(line).substr(at, piece), take);
        }
        EXPECT_EQ(taken, line) << "pieces of " << piece;
        EXPECT_LE(taken.capacity(), kLimit) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace plumewise::foundation::text
