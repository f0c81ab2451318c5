#include <cutils/properties.h>
#include <stdio.h>
#include <string.h>
#include <zuf/feature.h>

int getBoolFeature(int id) {
    char key[PROPERTY_KEY_MAX + 16];
    snprintf(key, sizeof(key), "persist.vendor.zuf.feature.%d", id);
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "0");
    return strcmp(value, "1") == 0;
}
