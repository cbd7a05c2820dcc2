// The host's "(text)" fields in either form: the loaded plug-in gives the
// same answers for the characters in the record and for a pointer to them,
// and bytes that are neither never fault it.
#include "support/record_form_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct FormCase {
    TextForm form;
    RecordFormCase c;
};

std::vector<FormCase> FormCases() {
    std::vector<FormCase> all;
    for (TextForm form : {TextForm::kPointer, TextForm::kInline}) {
        for (const RecordFormCase& c : RecordFormCases()) {
            all.push_back({form, c});
        }
    }
    return all;
}

void PrintTo(const FormCase& param, std::ostream* out) {
    *out << param.c.name << ", " << TextFormName(param.form);
}

// "device \"Cortex-M3\", pointer" as a test name: letters and digits, the rest '_'.
std::string CaseName(const ::testing::TestParamInfo<FormCase>& info) {
    std::string name =
        info.param.c.name + "_" + TextFormName(info.param.form) + "_" + std::to_string(info.index);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

class RecordForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(RecordForms, DeviceNameAndMemberNamesInEitherForm) {
    const FormCase& param = GetParam();
    RecordFormResult result;
    std::string error;
    ASSERT_TRUE(RunRecordFormCase(param.c, param.form, CORVANE_PLUGIN_PATH, result, error)) << error;
    EXPECT_TRUE(param.c.Matches(result)) << param.c.Describe(result);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordForms, ::testing::ValuesIn(FormCases()), CaseName);

} // namespace
