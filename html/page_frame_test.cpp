/*
 * Pins the exact bytes that CHtmlOut::PrintHead and PrintFoot write, by comparing the whole body
 * with an expected string. The expected strings are put together from fixed pieces of the default
 * page, with the title, contact or banner of the case between them, so a changed tag, space or
 * line end fails here. Output gathers in the object: independent cases take a new CHtmlOut, while
 * the banner test prints head and foot into one object to check how they join.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/html_out.h"

namespace {

// Narrow literals are code page 932, as the page's bytes are.
const std::string kHeadStart = "<HTML>\n<HEAD>\n<TITLE>";
const std::string kNoCache = "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n";
const std::string kCharset =
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";
// The words around the contact are the table's Japanese texts, so this piece and the next fit only
// an object in the default language; EnglishFrame spells its foot out instead.
const std::string kAddressOpen = "<FONT size=2>\n<ADDRESS>\nご意見・ご感想は、";
// Ends with the quote that opens the program's name, so an expected foot goes straight on with the
// name and its closing quote.
const std::string kAddressClose = "まで。\n</ADDRESS></FONT>\n<FONT size=1>\"";
const std::string kFootEnd = "</FONT><BR>\n</BODY>\n</HTML>\n";

// The charset line stands in every head, after the Pragma line where there is one.
TEST(PageFrame, HeadWithAndWithoutNoCache) {
    struct Case {
        int flag;
        bool meta;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{-1, true}}) {
        CHtmlOut out;
        out.PrintHead("tunlet ver.0.10", c.flag);
        std::string expected = kHeadStart + "tunlet ver.0.10</TITLE>\n" + (c.meta ? kNoCache : "") +
                               kCharset + "</HEAD>\n<BODY>\n<HR>\n";
        EXPECT_EQ(out.Body(), expected) << c.flag;
    }
}

// A null title leaves the TITLE element empty. Title bytes are not escaped, so escaping a title
// that is not meant as markup is the caller's part.
TEST(PageFrame, HeadWithNullTitleAndWithTitleBytesAsGiven) {
    CHtmlOut out;
    out.PrintHead(nullptr, 0);
    EXPECT_EQ(out.Body(), kHeadStart + "</TITLE>\n" + kCharset + "</HEAD>\n<BODY>\n<HR>\n");
    CHtmlOut raw;
    raw.PrintHead("a&b<c>\"曲", 0);
    EXPECT_EQ(raw.Body(),
              kHeadStart + "a&b<c>\"曲</TITLE>\n" + kCharset + "</HEAD>\n<BODY>\n<HR>\n");
}

struct FootCase {
    const char* what;
    const char* name;
    // Null and "" mean the same to PrintFoot: either one leaves out the mail link.
    const char* address;
    std::string contact;  // what stands between the address block's opening and closing
};

TEST(PageFrame, FootContactWithAndWithoutAddress) {
    const FootCase cases[] = {
        {"address gives a mail link", "tunlet project", "me@example.org",
         "<A href=\"mailto:me@example.org\">tunlet project</A>"},
        {"empty address gives the name alone", "tunlet project", "", "tunlet project"},
        {"null address gives the name alone", "tunlet project", nullptr, "tunlet project"},
        {"null name with address gives a link without text", nullptr, "me@example.org",
         "<A href=\"mailto:me@example.org\"></A>"},
        {"null name without address gives nothing", nullptr, nullptr, ""},
        {"markup and Japanese pass unchanged", "<B>開発者</B>", "a&b",
         "<A href=\"mailto:a&b\"><B>開発者</B></A>"},
    };
    for (const FootCase& c : cases) {
        CHtmlOut out;
        out.PrintFoot(c.name, c.address, "tunlet", "0.10", "tunlet project");
        // The full stop after the rights holder comes from PrintFoot itself, not from the
        // argument.
        std::string expected = "<HR>\n" + kAddressOpen + c.contact + kAddressClose +
                               "tunlet\" Version 0.10 Copyright (C) tunlet project." + kFootEnd;
        EXPECT_EQ(out.Body(), expected) << c.what;
    }
}

TEST(PageFrame, FootCreditLineWithNullsAndMarkup) {
    CHtmlOut out;
    out.PrintFoot("n", nullptr, nullptr, nullptr, nullptr);
    // Null texts write nothing, but the fixed words around them stay. Of the two spaces after
    // Version, one ends that piece and the other begins the rights lead-in, where the version
    // would stand between them.
    EXPECT_EQ(out.Body(), "<HR>\n" + kAddressOpen + "n" + kAddressClose +
                              "\" Version  Copyright (C) ." + kFootEnd);
    CHtmlOut markup;
    // The rights holder may be a link: it passes unescaped, and the closing full stop falls
    // outside it.
    markup.PrintFoot("n", "", "tunlet", "0.10", "<A href=\"http://example.org/\">us</A>");
    EXPECT_EQ(markup.Body(), "<HR>\n" + kAddressOpen + "n" + kAddressClose +
                                 "tunlet\" Version 0.10 Copyright (C) "
                                 "<A href=\"http://example.org/\">us</A>." +
                                 kFootEnd);
}

// With a banner the head ends with it and the foot begins with it; without one (as the
// program runs) neither piece appears, which the tests above show.
TEST(PageFrame, BannerPieces) {
    CHtmlOut out;
    out.Setup("tunlet", "<B>banner</B>", nullptr);
    out.PrintHead("t", 1);
    std::string head = kHeadStart + "t</TITLE>\n" + kNoCache + kCharset + "</HEAD>\n<BODY>\n" +
                       "<B>banner</B><BR>\n<HR>\n";
    EXPECT_EQ(out.Body(), head);
    // The foot is added behind the head in the same body, so the two rules stand together between
    // the two banners.
    out.PrintFoot("n", "", "tunlet", "0.10", "r");
    EXPECT_EQ(out.Body(), head + "<HR>\n<B>banner</B><BR>\n<FONT size=2> </FONT><BR>\n" +
                              kAddressOpen + "n" + kAddressClose +
                              "tunlet\" Version 0.10 Copyright (C) r." + kFootEnd);

    // An empty banner counts as none, so no stray BR is left beside either rule.
    CHtmlOut empty;
    empty.Setup("tunlet", "", nullptr);
    empty.PrintHead("t", 0);
    empty.PrintFoot("n", "", "p", "v", "r");
    EXPECT_EQ(empty.Body(), kHeadStart + "t</TITLE>\n" + kCharset +
                                "</HEAD>\n<BODY>\n<HR>\n<HR>\n" + kAddressOpen + "n" +
                                kAddressClose + "p\" Version v Copyright (C) r." + kFootEnd);
}

// In English the frame's texts are the table's English ones and the HTML tag names the
// language; the structure, the charset line and every inserted text stay as they are.
TEST(PageFrame, EnglishFrame) {
    CHtmlOut out;
    out.SetLanguage(Language::kEnglish);
    // The extra head lines belong after the charset line and directly before the head closes; the
    // X tag marks that place.
    out.PrintHead("tunlet ver.0.10", 1, "<X>\n");
    EXPECT_EQ(out.Body(), "<HTML lang=\"en\">\n<HEAD>\n<TITLE>tunlet ver.0.10</TITLE>\n" +
                              kNoCache + kCharset + "<X>\n</HEAD>\n<BODY>\n<HR>\n");
    CHtmlOut foot;
    foot.SetLanguage(Language::kEnglish);
    // A Japanese rights holder on an English page shows that the language changes the table's
    // texts but not the caller's.
    foot.PrintFoot("tunlet project", "me@example.org", "tunlet", "0.10", "曲");
    EXPECT_EQ(foot.Body(),
              "<HR>\n<FONT size=2>\n<ADDRESS>\nSend your comments to "
              "<A href=\"mailto:me@example.org\">tunlet project</A>.\n</ADDRESS></FONT>\n"
              "<FONT size=1>\"tunlet\" Version 0.10 Copyright (C) 曲." +
                  kFootEnd);
    // Setup returns the object to the default language.
    foot.Setup("tunlet", nullptr, nullptr);
    EXPECT_EQ(foot.GetLanguage(), Language::kJapanese);
}

}  // namespace
