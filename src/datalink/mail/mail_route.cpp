// Mail routing: recipient domains to ALE addresses through the route file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <strings.h>

#include "datalink/mail/mail.h"

namespace {

// One whitespace-separated word of the route file. Words longer than
// limit are read to their end and marked too long, so a long word never
// spills into the next one.
struct RouteWord {
    std::string text;
    bool too_long = false;
};

bool read_word(std::FILE* f, std::size_t limit, RouteWord* w) {
    w->text.clear();
    w->too_long = false;
    int c;
    do {
        c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    while (c != EOF && !std::isspace(c)) {
        if (w->text.size() < limit) w->text.push_back(static_cast<char>(c));
        else w->too_long = true;
        c = std::fgetc(f);
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string mail_route_domain(std::string_view rcpt_text) {
    std::size_t at = rcpt_text.find('@');
    if (at == std::string_view::npos) return {};
    std::size_t end = at + 1;
    while (end < rcpt_text.size() && rcpt_text[end] != '>' && !is_blank(rcpt_text[end])) ++end;
    return std::string(rcpt_text.substr(at + 1, end - at - 1));
}

bool mail_route_split(std::string_view text, std::vector<std::string_view>* labels) {
    labels->clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string_view label =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.size() > kMailMaxLabel || labels->size() == kMailMaxLabels) return false;
        labels->push_back(label);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool mail_route_match(const std::vector<std::string_view>& domain, const std::vector<std::string_view>& pattern) {
    if (domain.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern[i].empty() && pattern[i][0] == '*') continue;
        if (pattern[i].size() != domain[i].size() ||
            strncasecmp(pattern[i].data(), domain[i].data(), pattern[i].size()) != 0)
            return false;
    }
    return true;
}

std::string mail_route_lookup(std::string_view rcpt_text, int* error) {
    if (error != nullptr) *error = 0;
    std::string domain = mail_route_domain(rcpt_text);
    std::vector<std::string_view> domain_labels;
    if (domain.empty() || domain.size() > kMailMaxDomain || !mail_route_split(domain, &domain_labels)) return {};

    std::FILE* f = std::fopen(kMailRouteFile, "r");
    if (f == nullptr) {
        // No route file maps nothing; one that is there and cannot be read
        // (its permissions, no descriptor free) maps nothing for now only.
        if (error != nullptr && errno != ENOENT && errno != ENOTDIR) *error = errno;
        return {};
    }
    std::string found;
    RouteWord pattern, address;
    std::vector<std::string_view> pattern_labels;
    while (read_word(f, kMailMaxPattern, &pattern) && read_word(f, kMailMaxAddress, &address)) {
        if (pattern.too_long || address.too_long) continue;
        if (!mail_route_split(pattern.text, &pattern_labels)) continue;
        if (mail_route_match(domain_labels, pattern_labels)) {
            found = address.text;
            break;
        }
    }
    if (found.empty() && std::ferror(f) && error != nullptr) *error = EIO;
    std::fclose(f);
    return found;
}
