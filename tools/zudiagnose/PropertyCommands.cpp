#include "PropertyCommands.h"

#include <stdio.h>
#include <zuhost/PropertyStore.h>

namespace zudiagnose {

namespace hostprops = android::hostprops;

int getpropCommand(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        fprintf(stderr, "zudiagnose: getprop takes at most one KEY\n");
        return 2;
    }
    if (args.empty()) {
        for (const auto& [key, value] : hostprops::listProperties()) {
            printf("[%s]: [%s]\n", key.c_str(), value.c_str());
        }
        return 0;
    }
    if (!hostprops::isValidKey(args[0])) {
        fprintf(stderr, "zudiagnose: getprop: \"%s\" is not a property name\n", args[0].c_str());
        return 2;
    }
    printf("%s\n", hostprops::getProperty(args[0]).value_or("").c_str());
    return 0;
}

int setpropCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        fprintf(stderr, "zudiagnose: setprop takes KEY VALUE\n");
        return 2;
    }
    hostprops::SetResult result = hostprops::setProperty(args[0], args[1]);
    if (result != hostprops::SetResult::Ok) {
        fprintf(stderr, "zudiagnose: setprop %s: %s\n", args[0].c_str(),
                hostprops::toString(result));
        return 1;
    }
    return 0;
}

}  // namespace zudiagnose
