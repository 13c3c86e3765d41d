// One guide of the mentor: a title and its messages, shown until the player has dismissed it once.
#pragma once

#include <string>
#include <vector>

namespace Velmora::Guide {

class GuideItem {
public:
    // The title as written ("Welcome"); the panel shows it in upper case.
    GuideItem(const std::string& title, std::vector<std::string> texts);

    std::vector<std::string> Texts;
    std::string Title;

    // Whether the preference store holds the guide's key.
    bool IsCommited() const;
    // Marks the guide as dismissed in the preference store.
    void Commit() const;
    // "guide_" and the title in lower case: a guide built anew with the same title is the same guide.
    const std::string& Key() const { return _key; }

private:
    std::string _key;
};

}  // namespace Velmora::Guide
