// Bionic's limits for system properties. Debian's <cutils/properties.h> includes this header,
// which glibc does not have; the values are the ones of the device.
#pragma once

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92
