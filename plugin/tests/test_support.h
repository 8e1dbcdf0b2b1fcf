// Shared helpers of the plug-in's tests: a temporary folder that stands in
// for the user's settings folder, and files in it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kanplug_test {

inline std::string make_temp_dir(const char* stem)
{
    std::string t = std::string("/tmp/") + stem + "_XXXXXX";
    char* d = mkdtemp(&t[0]);
    return d ? std::string(d) : std::string();
}

inline void remove_tree(const std::string& dir)
{
    if (!dir.empty())
        std::system(("rm -rf '" + dir + "'").c_str());
}

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// XDG_CONFIG_HOME points into a fresh folder for the life of the value.
class temp_config_home {
public:
    temp_config_home() : dir_(make_temp_dir("kanplug_cfg"))
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            had_ = true;
            old_ = old;
        }
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~temp_config_home()
    {
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        remove_tree(dir_);
    }
    const std::string& dir() const { return dir_; }
    std::string ini_path() const { return dir_ + "/Kantemor/Kantemor.ini"; }

private:
    std::string dir_;
    std::string old_;
    bool had_ = false;
};

} // namespace kanplug_test
