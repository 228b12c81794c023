#pragma once
// A stack of named code positions for tracing, kept by the code that enters and
// leaves them; one stack belongs to one thread.
namespace Debug {

class CallStack;

struct CallStackEntry
{
    CallStackEntry(const char* name, const char* file, int line)
        : mName(name), mFile(file), mLine(line)
    {
    }

    const char* mName;
    const char* mFile;
    int mLine;
    int mDepth = 0;
    // The stack the entry is on; null while on none.
    CallStack* mpCallStack = nullptr;
    CallStackEntry* mpNext = nullptr;
};

class CallStack
{
public:
    // An entry that is already on a stack is refused with an error line.
    void push(CallStackEntry& entry);
    // Only the top entry may be popped; anything else dumps the stack.
    void pop(CallStackEntry* entry);
    void dump(const char* title) const;
    [[nodiscard]] const CallStackEntry* top() const { return mpTop; }

private:
    CallStackEntry* mpTop = nullptr;
};

// Writes an enter line now and a leave line when the scope ends, when enabled.
class TraceScope
{
public:
    explicit TraceScope(const char* name, const void* pointer = nullptr, bool enabled = true);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    const char* mName;
    const void* mPointer;
    bool mEnabled;
};

} // namespace Debug
