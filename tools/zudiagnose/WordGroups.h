// Command lines whose options belong to the operand after them, as in
//     zudiagnose export DB --device a IMAGE1 --device b --mirror M IMAGE2
// read through the shared command-line layer. A "--" ends the options: every word after it
// is an operand.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace zudiagnose {

struct WordGroup {
    std::vector<zucli::ParsedOption> options;  // in the order given
    std::string operand;
    bool hasOperand = false;  // false only for options after the last operand
};

// Splits |args| into groups of options and the operand after them. False with |error| the
// message of the usage error (an unknown option, a missing value, a value of "--").
bool parseWordGroups(const std::vector<std::string>& args, const std::vector<zucli::Option>& table,
                     std::vector<WordGroup>* groups, std::string* error);

}  // namespace zudiagnose
