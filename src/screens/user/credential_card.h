// The account's credentials as a card the user saves as a picture: the
// dialog with the card and "保存到本地", and the card painted at three times
// its size into a PNG file the user picks.
#pragma once

#include <string>

#include "core/crypto/bytes.h"
#include "ui/element/element.h"
#include "ui/page/runtime.h"

namespace zvk::screens {

struct CredentialCard {
  std::string email;
  std::string password;
  std::string shortAddress;  // empty: no "网址" row
};

inline constexpr double kCredentialCardWidth = 280;
inline constexpr double kCredentialScale = 3;

// The white card, as shown in the dialog and painted into the picture.
ui::Element credentialCardElement(const CredentialCard& card);
// The card painted at three times its size as PNG; empty on failure.
core::crypto::Bytes credentialCardPng(const CredentialCard& card);
// "ZevkaroAccount_" + HH-mm-ss of the local time + ".png" (Windows refuses colons).
std::string credentialFileName();

// The dialog that a tap outside closes; saving keeps it open until a file was written.
void showCredentialSaveDialog(ui::Runtime& runtime, CredentialCard card);

}  // namespace zvk::screens
