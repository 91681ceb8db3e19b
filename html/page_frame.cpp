#include "html/html_out.h"

namespace {

// The credit line's rights notice: this lead-in, the rights holder as the caller gives it,
// this closing.
const char* const kRightsLeadIn = " Copyright (C) ";
const char* const kRightsClosing = ".";

}  // namespace

int CHtmlOut::PrintHead(const char* title, int noCache) {
    Write("<HTML>\n<HEAD>\n<TITLE>");
    Write(title);
    Write("</TITLE>\n");
    if (noCache != 0)
        Write("<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\n");
    Write("</HEAD>\n<BODY>\n");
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
    if (!m_banner.empty()) {
        Write(m_banner);
        Write("<BR>\n<FONT size=2> </FONT><BR>\n");
    }
    Write("<FONT size=2>\n<ADDRESS>\nご意見・ご感想は、");
    if (contactAddress && *contactAddress) {
        Write("<A href=\"mailto:");
        Write(contactAddress);
        Write("\">");
        Write(contactName);
        Write("</A>");
    } else {
        Write(contactName);
    }
    Write("まで。\n</ADDRESS></FONT>\n<FONT size=1>\"");
    Write(programName);
    Write("\" Version ");
    Write(version);
    Write(kRightsLeadIn);
    Write(rightsHolder);
    Write(kRightsClosing);
    Write("</FONT><BR>\n</BODY>\n</HTML>\n");
    return 0;
}
