/*
 * Splits a command line by parsing it repeatedly. Each round reads the options up to the next
 * operand, stores both as a group and goes on with the words left. Once a "--" was read, each
 * remaining word becomes a group without options.
 */
#include "WordGroups.h"

namespace zudiagnose {

bool parseWordGroups(const std::vector<std::string>& args, const std::vector<zucli::Option>& table,
                     std::vector<WordGroup>* groups, std::string* error) {
    std::vector<std::string> rest = args;
    bool optionsEnded = false;
    while (!rest.empty()) {
        WordGroup group;
        if (!optionsEnded) {
            zucli::ParsedLine line;
            if (!zucli::parseCommandLine(rest, table, zucli::Operands::kEndOptions, &line, error)) {
                return false;
            }
            for (const zucli::ParsedOption& option : line.options) {
                // Refused so that a "--" among the words read is always the end of options.
                if (option.value == "--") {
                    *error = "an option's value cannot be \"--\"";
                    return false;
                }
            }
            // For --device a -- X the operands are {X}, so 3 words were read and the last is "--".
            size_t read = rest.size() - line.operands.size();
            optionsEnded = read > 0 && rest[read - 1] == "--";
            group.options = line.options;
            rest = line.operands;
        }
        if (!rest.empty()) {
            group.operand = rest.front();
            group.hasOperand = true;
            rest.erase(rest.begin());
        }
        groups->push_back(group);
    }
    return true;
}

}  // namespace zudiagnose
