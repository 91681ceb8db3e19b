/*
 * Checks how the player's argument list is filled, without starting a player: how the option text
 * is cut into words, which form fields count as selected entries, and where both stop so that the
 * null keeps its slot. A map behind a lookup stands in for the posted form. The cutting and
 * selection rules are tables of cases, while the limits are tried with lists at or near the last
 * slot.
 */
#include "app/play.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Strings = std::vector<std::string>;

struct WordCase {
    const char* options;
    Strings expected;
};

TEST(StartArgumentList, CutsOptionWordsAtBlanksOnly) {
    // Each expected list begins with the path "p", even when there are no words. A quote is an
    // ordinary character and groups nothing.
    const WordCase cases[] = {
        {"", {"p"}},
        {"   ", {"p"}},
        {"-q", {"p", "-q"}},
        {"-a -b", {"p", "-a", "-b"}},
        {"  -a    -b  ", {"p", "-a", "-b"}},
        {"-a\t-b  -c", {"p", "-a\t-b", "-c"}},
        {"\t", {"p", "\t"}},
        {" \t ", {"p", "\t"}},
        {"--title=a\"b x", {"p", "--title=a\"b", "x"}},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(StartArgumentList("p", c.options), c.expected) << '"' << c.options << '"';
    }
}

TEST(StartArgumentList, KeepsThePlayerPathWhole) {
    EXPECT_THAT(StartArgumentList("/opt/my player/play", "x"),
                ElementsAre("/opt/my player/play", "x"));
}

TEST(StartArgumentList, FillsOptionWordsUpToTheSlotBeforeTheLast) {
    std::string options;
    // More words than the 253 that fit after the path, so the limit ends the loop and not the end
    // of the text.
    for (int i = 0; i < 300; ++i) options += "w" + std::to_string(i) + " ";
    const Strings arguments = StartArgumentList("p", options);
    ASSERT_EQ(arguments.size(), kOptionSlotEnd);  // slots 0 to 253
    EXPECT_EQ(arguments[1], "w0");
    // Slot 0 holds the path, so word n lies in slot n + 1 and slot 253 holds w252.
    EXPECT_EQ(arguments.back(), "w252");
}

using Fields = std::map<std::string, std::string>;

// A form table as the form reader leaves it: exact names, absent fields null. The lookup
// refers to `fields`, which must outlive it.
FormLookup LookupIn(const Fields& fields) {
    // The returned pointer refers to the string inside the map, so the map must not change while
    // it is used.
    return [&fields](const char* name) -> const char* {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : it->second.c_str();
    };
}

struct SelectionCase {
    const char* what;
    Fields fields;
    Strings expected;
};

TEST(SelectedEntries, ReadsTheSingleFieldOrTheNumberedRun) {
    const SelectionCase cases[] = {
        {"nothing", {{"PLAY", "x"}}, {}},
        {"single", {{"FILE", "M:a.mp3"}}, {"M:a.mp3"}},
        {"single wins over numbered",
         {{"FILE", "M:a"}, {"FILE0", "M:b"}, {"FILE1", "M:c"}},
         {"M:a"}},
        {"numbered", {{"FILE0", "F:d"}, {"FILE1", "M:b"}, {"FILE2", "M:c"}}, {"F:d", "M:b", "M:c"}},
        {"numbered from one", {{"FILE1", "M:b"}, {"FILE2", "M:c"}}, {}},
        {"run ends at a gap", {{"FILE0", "M:a"}, {"FILE2", "M:c"}}, {"M:a"}},
        {"other case is another name", {{"file", "M:a"}, {"File0", "M:b"}}, {}},
        {"bare prefix is an entry", {{"FILE", "M:"}}, {"M:"}},
        {"short single", {{"FILE", "F"}}, {}},
        {"empty single", {{"FILE", ""}}, {}},
        {"short single, numbered not read", {{"FILE", "M"}, {"FILE0", "M:a"}}, {}},
        {"short values skipped, run goes on",
         {{"FILE0", "F"}, {"FILE1", ""}, {"FILE2", "M:c"}},
         {"M:c"}},
    };
    for (const SelectionCase& c : cases) {
        // With a single slot used there is room for every case here, so only the field rules
        // decide the result.
        EXPECT_EQ(SelectedEntries(LookupIn(c.fields), 1), c.expected) << c.what;
    }
}

Fields NumberedFields(int count) {
    Fields fields;
    // The map sorts "FILE10" before "FILE2", which does not matter, since fields are looked up by
    // name.
    for (int k = 0; k < count; ++k) fields["FILE" + std::to_string(k)] = "M:" + std::to_string(k);
    return fields;
}

TEST(SelectedEntries, KeepsASlotFreeForTheNull) {
    const Fields fields = NumberedFields(32);
    // Slots 250 to 253 take entries, slot 254 the null.
    EXPECT_THAT(SelectedEntries(LookupIn(fields), 250), ElementsAre("M:0", "M:1", "M:2", "M:3"));
    // With 253 slots used, 253 + 0 + 2 is exactly 255 and one entry fits; a second would need 256.
    EXPECT_THAT(SelectedEntries(LookupIn(fields), kOptionSlotEnd - 1), ElementsAre("M:0"));
    EXPECT_THAT(SelectedEntries(LookupIn(fields), kOptionSlotEnd), IsEmpty());
    Strings all;
    for (int k = 0; k < 32; ++k) all.push_back("M:" + std::to_string(k));
    // All 32 fit here, so the run ends at the absent FILE32 and not for lack of room.
    EXPECT_THAT(SelectedEntries(LookupIn(fields), 1), ElementsAreArray(all));
}

TEST(SelectedEntries, TheSingleFieldNeedsRoomToo) {
    const Fields fields{{"FILE", "M:a"}};
    EXPECT_THAT(SelectedEntries(LookupIn(fields), kOptionSlotEnd - 1), ElementsAre("M:a"));
    EXPECT_THAT(SelectedEntries(LookupIn(fields), kOptionSlotEnd), IsEmpty());
}

TEST(SelectedEntries, FullOptionSlotsLeaveNoRoomForAnyEntry) {
    std::string options;
    // The list stops at 254 slots, which leaves just the one for the null.
    for (int i = 0; i < 260; ++i) options += "o ";
    const Strings arguments = StartArgumentList("p", options);
    const Fields fields{{"FILE", "M:a"}, {"FILE0", "M:b"}};
    EXPECT_THAT(SelectedEntries(LookupIn(fields), arguments.size()), IsEmpty());
}

}  // namespace
