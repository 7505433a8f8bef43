/*
 * Keeps fixed operator texts as UTF-8 views, with one helper that decodes them into the QString
 * that Qt takes.
 */
#pragma once

#include <QString>
#include <string_view>

namespace kelvra::window {

inline constexpr std::string_view kCaption = " Módulo Tarvo - Kelvra - v1.0";
inline constexpr std::string_view kPortHint =
    "Verifique no gerenciador de dispositivos do Windows a porta COM que foi atribuída a este "
    "dispositivo.";
inline constexpr std::string_view kPulseTimeLimitText =
    "Tempo máximo permitido: 255 x 25ms = 6,375 seg";
inline constexpr std::string_view kAlertaCaption = "Alerta";
inline constexpr std::string_view kInitialLabel15 = "Quantidade";

// The size is passed along because a string_view need not end in a null character.
inline QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvra::window
