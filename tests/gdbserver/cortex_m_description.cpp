#include "cortex_m_description.h"

#include <cstdio>
#include <map>

namespace {

const std::map<std::string, std::string> kDocuments = {
    {"target.xml", "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\"><target>"
                   "<architecture>arm</architecture><xi:include href=\"core.xml\"/></target>"},
    {"core.xml",
     "<?xml version=\"1.0\"?><!-- <reg name=\"commented\" bitsize=\"32\"/> -->"
     "<feature name=\"org.gnu.gdb.arm.m-profile\">"
     "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
     "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
     "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
     "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
     "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
     "<reg name=\"lr\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
     "<reg name=\"xpsr\" bitsize=\"32\"/></feature>"},
};

} // namespace

std::string CortexMDescriptionPiece(const std::string& request) {
    size_t colon = request.find(':');
    unsigned offset = 0;
    unsigned length = 0;
    auto document = colon == std::string::npos ? kDocuments.end() : kDocuments.find(request.substr(0, colon));
    if (document == kDocuments.end() ||
        std::sscanf(request.c_str() + colon + 1, "%x,%x", &offset, &length) != 2) {
        return "E00";
    }
    const std::string& text = document->second;
    std::string part = offset < text.size() ? text.substr(offset, length) : "";
    return (offset + part.size() >= text.size() ? "l" : "m") + part;
}
