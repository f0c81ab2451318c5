#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <zuhost/LogStoreLine.h>

#include <limits>

namespace android {

namespace {

// Reads an unsigned decimal number ending at |stop| from the front of |text|; false when there
// is no digit, the number does not fit |max|, or another character comes first.
bool takeNumber(std::string_view* text, char stop, uint64_t max, uint64_t* value) {
    uint64_t number = 0;
    size_t i = 0;
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>((*text)[i] - '0');
        // Checked before the step, so a long number is refused instead of wrapping around.
        if (digit > max || number > (max - digit) / 10) return false;
        number = number * 10 + digit;
    }
    if (i == 0 || i >= text->size() || (*text)[i] != stop) return false;
    *value = number;
    text->remove_prefix(i + 1);
    return true;
}

}  // namespace

char* appendEscapedStoreText(char* out, char* end, const char* text) {
    while (out + 2 < end) {
        // The plain run up to the next character to escape is copied whole.
        size_t plain = strcspn(text, "\\\n\t");
        size_t room = static_cast<size_t>(end - out) - 2;
        if (plain > room) plain = room;
        memcpy(out, text, plain);
        out += plain;
        text += plain;
        if (*text == '\0' || out + 2 >= end) break;
        *out++ = '\\';
        *out++ = *text == '\n' ? 'n' : *text == '\t' ? 't' : '\\';
        ++text;
    }
    return out;
}

namespace {

char* appendBytes(char* out, char* end, const char* bytes, size_t length) {
    if (length > static_cast<size_t>(end - out)) length = static_cast<size_t>(end - out);
    memcpy(out, bytes, length);
    return out + length;
}

// |value| in decimal, with its sign, appended to |out| without passing |end|.
char* appendDecimal(char* out, char* end, long long value) {
    char digits[24];
    char* first = digits + sizeof(digits);
    unsigned long long magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    return appendBytes(out, end, first, static_cast<size_t>(digits + sizeof(digits) - first));
}

// What stays the same from one line of a thread to the next, kept per thread so that a line
// costs little more than copying its bytes: the time's seconds with their dot, and the part
// " <pid> <tid> <uid> <priority> <tag>\t". Per thread, so no lock is taken; a forked child's
// copy no longer matches its own pid and is made again.
struct LineParts {
    time_t sec = -1;
    char secText[24];
    size_t secLength = 0;

    bool headKept = false;
    int32_t pid = 0, tid = 0;
    uint32_t uid = 0;
    int priority = 0;
    char tag[64];  // the tag as given; a longer one is not kept
    char head[192];
    size_t headLength = 0;
};
thread_local LineParts tParts;

void buildHead(LineParts* parts, int32_t pid, int32_t tid, uint32_t uid, int priority,
               const char* tag) {
    char* out = parts->head;
    char* end = parts->head + sizeof(parts->head);
    for (long long number : {static_cast<long long>(pid), static_cast<long long>(tid),
                             static_cast<long long>(uid), static_cast<long long>(priority)}) {
        *out++ = ' ';
        out = appendDecimal(out, end, number);
    }
    *out++ = ' ';
    out = appendEscapedStoreText(out, end, tag);
    *out++ = '\t';
    parts->headLength = static_cast<size_t>(out - parts->head);
    parts->pid = pid;
    parts->tid = tid;
    parts->uid = uid;
    parts->priority = priority;
    strcpy(parts->tag, tag);
    parts->headKept = true;
}

}  // namespace

size_t formatStoreLine(char* line, size_t size, const timespec& time, int32_t pid, int32_t tid,
                       uint32_t uid, int priority, const char* tag, const char* message) {
    char* end = line + size - 1;  // room for the newline
    LineParts& parts = tParts;
    if (time.tv_sec != parts.sec) {
        char* secEnd = appendDecimal(parts.secText, parts.secText + sizeof(parts.secText) - 1,
                                     static_cast<long long>(time.tv_sec));
        *secEnd++ = '.';
        parts.secLength = static_cast<size_t>(secEnd - parts.secText);
        parts.sec = time.tv_sec;
    }
    char* out = appendBytes(line, end, parts.secText, parts.secLength);
    char nsec[9];  // always nine digits
    long fraction = time.tv_nsec;
    for (int i = 8; i >= 0; --i) {
        nsec[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out = appendBytes(out, end, nsec, sizeof(nsec));
    bool kept = parts.headKept && parts.pid == pid && parts.tid == tid && parts.uid == uid &&
                parts.priority == priority && strcmp(parts.tag, tag) == 0;
    if (!kept && strlen(tag) < sizeof(parts.tag)) {
        buildHead(&parts, pid, tid, uid, priority, tag);
        kept = true;
    }
    if (kept) {
        out = appendBytes(out, end, parts.head, parts.headLength);
    } else {
        // A tag too long to keep: this line's head is built in place.
        LineParts once;
        buildHead(&once, pid, tid, uid, priority, "");
        out = appendBytes(out, end, once.head, once.headLength - 1);  // without its tab
        out = appendEscapedStoreText(out, end, tag);
        if (out < end) *out++ = '\t';
    }
    out = appendEscapedStoreText(out, end, message);
    *out++ = '\n';
    return static_cast<size_t>(out - line);
}

std::string unescapeStoreText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            char decoded = next == 'n' ? '\n' : next == 't' ? '\t' : next == '\\' ? '\\' : '\0';
            if (decoded != '\0') {
                out += decoded;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool parseStoreLine(std::string_view line, StoreEntry* entry) {
    constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();
    constexpr uint64_t kUint32Max = std::numeric_limits<uint32_t>::max();
    uint64_t sec, nsec, pid, tid, uid, priority;
    std::string_view rest = line;
    if (!takeNumber(&rest, '.', std::numeric_limits<int64_t>::max(), &sec)) return false;
    if (rest.find(' ') != 9) return false;  // the nanoseconds always carry nine digits
    if (!takeNumber(&rest, ' ', 999999999, &nsec)) return false;
    if (!takeNumber(&rest, ' ', kInt32Max, &pid)) return false;
    if (!takeNumber(&rest, ' ', kInt32Max, &tid)) return false;
    if (!takeNumber(&rest, ' ', kUint32Max, &uid)) return false;
    if (!takeNumber(&rest, ' ', ANDROID_LOG_SILENT, &priority)) return false;
    size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return false;
    // The store holds C strings, and liblog's formatter takes tag and message as such: with a
    // NUL inside it shows bytes beyond the message, or never ends in the printable format.
    if (rest.find('\0') != std::string_view::npos) return false;
    // liblog's formatter shows the time as local time and crashes on one that local time
    // cannot hold (from about the year 2^31 on), so such a line is malformed too.
    // Where time_t has 32 bits (a 32-bit build) a larger count would wrap around to a time
    // that local time holds.
    if (sec > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) return false;
    const time_t seconds = static_cast<time_t>(sec);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return false;
    entry->sec = seconds;
    entry->nsec = static_cast<long>(nsec);
    entry->pid = static_cast<int32_t>(pid);
    entry->tid = static_cast<int32_t>(tid);
    entry->uid = static_cast<int32_t>(static_cast<uint32_t>(uid));
    entry->priority = static_cast<int>(priority);
    entry->tag = unescapeStoreText(rest.substr(0, tab));
    entry->message = unescapeStoreText(rest.substr(tab + 1));
    return true;
}

}  // namespace android
