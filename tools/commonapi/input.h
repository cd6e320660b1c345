// Input of the commonapi tool: a file named on the command line, or standard
// input for "-", read line by line or whole, with read errors reported.
#ifndef COMMONAPI_INPUT_H
#define COMMONAPI_INPUT_H

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace commonapi {

// A file that cannot be opened or read; the message names it and says why.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Input {
  public:
    // Opens the file `name` for reading ("-" is standard input, left open at the
    // end). Throws InputError when it cannot be opened or is a directory.
    explicit Input(const std::string& name);

    // Reads the next line with its "\n" (the last line may lack one); false at
    // the end of the input. NUL bytes are ordinary bytes. Throws InputError.
    bool read_line(std::string& line);

    // Reads everything that is left. Throws InputError.
    std::string read_all();

    // Reads at most size bytes into buffer, as many as are there (a pipe or a
    // terminal gives what has been written so far); 0 at the end of the input.
    // Not to be mixed with the line reads. Throws InputError.
    std::size_t read_some(char* buffer, std::size_t size);

  private:
    struct Closer {
        bool owned;
        void operator()(std::FILE* file) const {
            if (owned) std::fclose(file);
        }
    };
    [[noreturn]] void fail() const;

    std::string name_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::unique_ptr<char, void (*)(void*)> line_buffer_;
    std::size_t line_capacity_ = 0;
};

}  // namespace commonapi

#endif  // COMMONAPI_INPUT_H
