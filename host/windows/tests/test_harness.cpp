/*
 * Collects the program's test cases, runs those that match a filter and prints the outcome. Cases
 * enter the list from Cases() during static initialisation, RunAll then calls them in order, and a
 * failed check reaches Fail, which prints it and raises a counter. RunAll clears that counter
 * before a case and reads it after, so a case with three failed checks still counts as one
 * failure.
 */
#include "test_harness.h"

#include <cstdio>
#include <cstring>

namespace harness {
namespace {
int g_failures_in_case = 0;
} // namespace

std::vector<Case> &Cases()
{
    static std::vector<Case> cases;
    return cases;
}

void Fail(const char *file, int line, const std::string &what)
{
    ++g_failures_in_case;
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

std::string Show(const std::string &value)
{
    std::string out = "\"";
    // Unsigned, so a byte such as 0xC3 prints as \xC3 without sign extension.
    for (unsigned char c : value) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        }
    }
    if (value.size() > 200)
        out = out.substr(0, 200) + "...(" + std::to_string(value.size()) + " bytes)";
    return out + "\"";
}

std::string Show(const std::vector<std::string> &value)
{
    std::string out = "[";
    for (size_t i = 0; i < value.size(); ++i)
        out += (i ? ", " : "") + Show(value[i]);
    return out + "]";
}

int RunAll(const char *filter)
{
    int failed = 0;
    int ran = 0;
    for (const Case &c : Cases()) {
        if (filter && !std::strstr(c.name, filter))
            continue;
        ++ran;
        g_failures_in_case = 0;
        std::printf("[ RUN  ] %s\n", c.name);
        // Flushed before the case runs, so its name is already out if the case crashes.
        std::fflush(stdout);
        c.run();
        std::printf("[ %s ] %s\n", g_failures_in_case ? "FAIL" : " OK ", c.name);
        std::fflush(stdout);
        if (g_failures_in_case)
            ++failed;
    }
    std::printf("%d of %d cases failed\n", failed, ran);
    return failed;
}

} // namespace harness
