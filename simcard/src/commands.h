// The handlers of the command families, one family per source file.
#pragma once

#include "engine.h"

namespace simcard::commands {

// cmd_select.cpp
Response select_file(Session& s, const CommandApdu& c);
// cmd_binary.cpp
Response read_binary(Session& s, const CommandApdu& c);
Response update_binary(Session& s, const CommandApdu& c);
// cmd_get_data.cpp
Response get_data(Session& s, const CommandApdu& c);
// cmd_pin.cpp
Response verify(Session& s, const CommandApdu& c);
Response change_reference_data(Session& s, const CommandApdu& c);
Response reset_retry_counter(Session& s, const CommandApdu& c);
// cmd_security.cpp
Response manage_security_environment(Session& s, const CommandApdu& c);
Response perform_security_operation(Session& s, const CommandApdu& c);
// cmd_file_management.cpp
Response create_file(Session& s, const CommandApdu& c);
Response delete_file(Session& s, const CommandApdu& c);
Response list_files(Session& s, const CommandApdu& c);
// cmd_key_import.cpp
Response put_key(Session& s, const CommandApdu& c);

}  // namespace simcard::commands
