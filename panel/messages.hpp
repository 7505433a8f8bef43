#pragma once

#include <string_view>

namespace kelvra::panel {

// Lines are joined by carriage returns alone: that is how the operator has always been shown them.
inline constexpr std::string_view kOpenFailureText =
    "NÃO FOI POSSÍVEL ABRIR A PORTA ESCOLHIDA, CERTIFIQUE-SE DE QUE:\r\r"
    "- O módulo esteja conectado a porta USB.\r"
    "- O módulo esteja ligado a energia 12Vcc.\r"
    "- A porta COM escolhida esteja atribuída a este dispositivo no gerenciador do sistema "
    "operacional.  \r"
    "- Não haja outro software aberto utilizando a mesma porta.\r\r";

// The configuration steps' messages, each followed by the port's name.
inline constexpr std::string_view kGetCommStateFailure = "Erro executando o GetCommState da ";
inline constexpr std::string_view kBuildDcbFailure = "Erro construindo DCB para ";
inline constexpr std::string_view kSetCommStateFailure = "Erro executando o SetCommState para ";
inline constexpr std::string_view kSetupCommFailure = "Error setting buffer size : ";
inline constexpr std::string_view kSetCommTimeoutsFailure = "Erro executando SetCommTimeouts ";

inline constexpr std::string_view kCommunicationFailureText =
    "FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\r\r"
    "- O módulo esteja conectado a porta USB.\r"
    "- O módulo esteja ligado a energia 12Vcc.\r\r";

inline constexpr std::string_view kCrcErrorText = "Erro de CRC";
inline constexpr std::string_view kFrameCountText = "14";

}  // namespace kelvra::panel
