#include "html/html_out.h"

namespace {

// The credit line's rights notice: this lead-in, the rights holder as the caller gives it,
// this closing.
const char* const kRightsLeadIn = " Copyright (C) ";
const char* const kRightsClosing = ".";

}  // namespace

// Only a media query below the desktop width: at 800 and more nothing applies. The table, its
// rows and cells become blocks, so label, field and button stack in the width of the screen;
// a FORM between rows is an empty element and takes no room. The title keeps its larger size.
const char* const kPhoneHeadLines =
    "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<STYLE>\n"
    "@media (max-width: 799px) {\n"
    "body { font-size: 16px; overflow-wrap: anywhere; }\n"
    "font { font-size: 16px; }\n"
    "font[size=\"5\"] { font-size: 24px; }\n"
    "table, tbody, tr, td { display: block; }\n"
    "td { padding: 2px 0; }\n"
    "input, select { font-size: 16px; box-sizing: border-box; max-width: 100%; }\n"
    "input { min-height: 44px; }\n"
    "input[type=\"text\"], select { width: 100%; }\n"
    "option { padding: 12px 4px; }\n"
    "input[type=\"submit\"] { min-width: 44px; padding: 0 16px; margin: 4px 4px 4px 0; }\n"
    // The link to the remote screen as large as a button; the file list as tall as its
    // entries up to most of the screen, and a long name wrapped rather than cut off.
    "a[href$=\"?remote\"] { display: inline-block; min-height: 44px;"
    " line-height: 44px; min-width: 44px; padding: 0 12px; }\n"
    "select { field-sizing: content; max-height: 60vh; }\n"
    "option { white-space: normal; overflow-wrap: anywhere; }\n"
    "}\n"
    // The English page's heading looks as the title line always has.
    "h1 { font-size: inherit; font-weight: normal; margin: 0; display: inline; }\n"
    "</STYLE>\n";

const char* const kIconHeadLines =
    "<LINK rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"tunlet.exe?icon\">\n"
    "<LINK rel=\"apple-touch-icon\" href=\"tunlet.exe?icon+180\">\n"
    "<LINK rel=\"manifest\" href=\"tunlet.exe?manifest\" crossorigin=\"use-credentials\">\n";

const char* const kCharsetHeadLine =
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";

int CHtmlOut::PrintHead(const char* title, int noCache, const char* headLines, bool namesLanguage) {
    // The default Japanese page keeps its tag as it has always been, without lang.
    if (m_language == kDefaultLanguage && !namesLanguage) {
        Write("<HTML>\n");
    } else {
        Write("<HTML lang=\"");
        Write(LanguageTag(m_language));
        Write("\">\n");
    }
    Write("<HEAD>\n<TITLE>");
    Write(title);
    Write("</TITLE>\n");
    if (noCache != 0)
        Write("<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n");
    Write(kCharsetHeadLine);
    if (headLines)
        Write(headLines);
    Write("</HEAD>\n<BODY>\n");
    // The banner is part of the frame's published interface; this program sets none.
    if (!m_banner.empty()) {
        Write(m_banner);
        Write("<BR>\n");
    }
    Write("<HR>\n");
    return 0;
}

int CHtmlOut::PrintFoot(const char* contactName, const char* contactAddress,
                        const char* programName, const char* version, const char* rightsHolder) {
    Write("<HR>\n");
    // As in the head: the interface defines the banner, this program sets none.
    if (!m_banner.empty()) {
        Write(m_banner);
        Write("<BR>\n<FONT size=2> </FONT><BR>\n");
    }
    Write("<FONT size=2>\n<ADDRESS>\n");
    Write(Text(Message::kCommentsLead));
    // The mail link is the interface's; the control page gives no address, so it writes the
    // name alone.
    if (contactAddress && *contactAddress) {
        Write("<A href=\"mailto:");
        Write(contactAddress);
        Write("\">");
        Write(contactName);
        Write("</A>");
    } else {
        Write(contactName);
    }
    Write(Text(Message::kCommentsEnd));
    Write("\n</ADDRESS></FONT>\n<FONT size=1>\"");
    Write(programName);
    Write("\" Version ");
    Write(version);
    Write(kRightsLeadIn);
    Write(rightsHolder);
    Write(kRightsClosing);
    Write("</FONT><BR>\n</BODY>\n</HTML>\n");
    return 0;
}
