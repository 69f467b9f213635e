// Test support: the README's tour.
#include "tests/support/tour.h"

// Finds the tour's commands in the README by plain text search, from the marker to the next fence
// and on to the closing one, and looks for four fixed texts in a transcript. The two functions
// share no state. A missing marker or an unclosed fence gives an empty list, not an error.
std::vector<std::string> tour_commands(const std::string& readme) {
    std::vector<std::string> commands;
    std::size_t marker = readme.find(kTourMarker);
    if (marker == std::string::npos) return commands;
    std::size_t open = readme.find("```", marker);
    if (open == std::string::npos) return commands;
    std::size_t body = readme.find('\n', open);
    std::size_t close = readme.find("\n```", body);
    if (body == std::string::npos || close == std::string::npos) return commands;
    // close is the newline before the closing fence; the length keeps it, so the last command ends
    // like the others.
    std::string block = readme.substr(body + 1, close - body);
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        std::string line = block.substr(start, end - start);
        start = end == std::string::npos ? block.size() : end + 1;
        std::size_t comment = line.find("  #");
        if (comment != std::string::npos) line.erase(comment);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) commands.push_back(line);
    }
    return commands;
}

std::vector<std::string> tour_misses(const std::string& transcript) {
    std::vector<std::string> misses;
    for (const char* text : {"VGA ROM", "[NCR] ROM is released", "Other(8000:0000)", "Sound:"}) {
        if (transcript.find(text) == std::string::npos) misses.push_back(text);
    }
    return misses;
}
