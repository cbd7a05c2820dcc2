// The record form cases on the plug-in library as this platform loads it (the
// DLL under Windows or Wine, where a read of untouchable memory is an access
// violation that ends the program): one line per case and form, exit status 1
// when a case gives another answer than expected.
#include "standin/plugin_loader.h"
#include "support/record_form_cases.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string plugin = argc > 1 ? argv[1] : DefaultPluginPath(argv[0]);
    unsigned failed = 0;
    unsigned run = 0;
    for (TextForm form : {TextForm::kPointer, TextForm::kInline}) {
        for (const RecordFormCase& c : RecordFormCases()) {
            RecordFormResult result;
            std::string error;
            if (!RunRecordFormCase(c, form, plugin, result, error)) {
                std::printf("record-forms-check: %s\n", error.c_str());
                return 1;
            }
            ++run;
            if (!c.Matches(result)) {
                ++failed;
                std::printf("FAIL %s, %s: %s\n", c.name.c_str(), TextFormName(form),
                            c.Describe(result).c_str());
            }
        }
    }
    std::printf("record forms: %u of %u cases as expected\n", run - failed, run);
    return failed == 0 ? 0 : 1;
}
