// Large-file jobs marked in this process's memory only (an operation under way, a job
// cancelled in this run): a crash or a restart never leaves a job marked.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace grandi {

class Segnati {
public:
    // False when it was marked already.
    bool segna(const std::string& id) {
        std::lock_guard<std::mutex> l(m_);
        return ids_.insert(id).second;
    }
    void togli(const std::string& id) {
        std::lock_guard<std::mutex> l(m_);
        ids_.erase(id);
    }
    bool segnato(const std::string& id) {
        std::lock_guard<std::mutex> l(m_);
        return ids_.contains(id);
    }

private:
    std::mutex m_;
    std::set<std::string> ids_;
};

}  // namespace grandi
