// Delivery of registration codes. The server only needs "send this code to this number";
// a real gateway is one more implementation of InvioSms.
#pragma once

#include <string>

namespace server {

class InvioSms {
public:
    virtual ~InvioSms() = default;
    // Throws when the code could not be handed over.
    virtual void invia(const std::string& numero, const std::string& codice) = 0;
};

// For development and tests: every code becomes a line "NUMBER CODE" appended to a file
// that only its owner can read.
class SmsSuFile final : public InvioSms {
public:
    explicit SmsSuFile(std::string percorso);  // creates the file, so a bad path fails at start
    void invia(const std::string& numero, const std::string& codice) override;

private:
    void scrivi(const std::string& riga) const;
    std::string percorso_;
};

}  // namespace server
