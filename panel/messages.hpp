#pragma once

#include <string_view>

namespace kelvra::panel {

// Lines are joined by carriage returns alone, as the operator has always been shown them.
inline constexpr std::string_view kCommunicationFailureText =
    "FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\r\r"
    "- O módulo esteja conectado a porta USB.\r"
    "- O módulo esteja ligado a energia 12Vcc.\r\r";

inline constexpr std::string_view kCrcErrorText = "Erro de CRC";
inline constexpr std::string_view kFrameCountText = "14";

}  // namespace kelvra::panel
