// The host's "(text)" fields in either form: the loaded plug-in gives the
// same answers for the characters in the record and for a pointer to them,
// and bytes that are neither never fault it.
#include "support/record_form_cases.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordForms, DeviceNameAndMemberNamesInEitherForm) {
    for (TextForm form : {TextForm::kPointer, TextForm::kInline}) {
        for (const RecordFormCase& c : RecordFormCases()) {
            SCOPED_TRACE(c.name + ", " + TextFormName(form));
            RecordFormResult result;
            std::string error;
            ASSERT_TRUE(RunRecordFormCase(c, form, CORVANE_PLUGIN_PATH, result, error)) << error;
            EXPECT_TRUE(c.Matches(result)) << c.Describe(result);
        }
    }
}

} // namespace
