// A minimal stand-in for the application framework's base classes, enough
// to carry the module's application object on every platform the library
// builds for. Only what the application object uses is here: the class
// chain, the message-map hook and the instance start and exit handling.
#pragma once

namespace kavro::framework {

struct MessageMapEntry {
  unsigned message;
};

// A message map: the entries of one class and the map of its base class.
struct MessageMap {
  const MessageMap* (*base_map)();
  const MessageMapEntry* entries;
};

class CObject {
 public:
  virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
 public:
  virtual const MessageMap* GetMessageMap() const { return own_message_map(); }
  static const MessageMap* own_message_map();
};

class CWinThread : public CCmdTarget {};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(const char* app_name = nullptr) : app_name_(app_name) {}

  const MessageMap* GetMessageMap() const override { return own_message_map(); }
  static const MessageMap* own_message_map();

  // Runs when the module is loaded; false fails the load.
  virtual bool InitInstance() { return true; }
  // Runs when the module is unloaded; the result is the module's exit code.
  virtual int ExitInstance() { return 0; }

  const char* app_name() const { return app_name_; }

 private:
  const char* app_name_;
};

}  // namespace kavro::framework
