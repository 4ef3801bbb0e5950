#pragma once

#include <cstdint>
#include <map>

#include "GameEngine/core/String.h"

// One acting command written in braces in a line's text ("{look at Guard}"), parsed for the speaking actor.
//
// Not built yet: the grammar comes with the acting runtime, so no text parses to a command.
class ActingCommand {
public:
    enum Kind : int32_t { eActing = 0, eStop = 1, ePause = 2, eSilent = 3, eAlias = 4 };

    // Fills the command from the text (without braces) and answers whether the whole text was accepted.
    bool Parse(const String& text, const String& actor) {
        (void)text;
        mActor = actor;
        mbValid = false;
        return mbValid;
    }
    // The parameter's text; null when the command has none.
    const String* FindParam(const char* key) const {
        const auto found = mParams.find(String(key));
        return found == mParams.end() ? nullptr : &found->second;
    }

    std::map<String, String> mParams;
    String mActor;
    int32_t mTarget = 3;
    int32_t mKind = eActing;
    bool mbValid = false;
};
