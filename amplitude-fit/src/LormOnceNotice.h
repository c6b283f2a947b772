#ifndef LORM_ONCE_NOTICE_H
#define LORM_ONCE_NOTICE_H

// Internal to libFerlan.
//
// A message that a PDF object would otherwise print at every evaluation of a fit (thousands
// of identical lines): the owner prints it the first time, and later occasions are only
// counted. When the notice is destroyed with its object (for RooFit's working copies, at
// the end of the fit), one line tells how often it came up again.

#include <iostream>
#include <string>
#include <utility>

class LormOnceNotice {
public:
   LormOnceNotice(std::string owner, std::string what) : _owner(std::move(owner)), _what(std::move(what)) {}
   LormOnceNotice(const LormOnceNotice &) = delete;
   LormOnceNotice &operator=(const LormOnceNotice &) = delete;
   ~LormOnceNotice()
   {
      if (_count > 1)
         std::cout << _owner << ": \"" << _what << "\" came up " << _count - 1
                   << (_count == 2 ? " more time" : " more times") << " after it was printed; not repeated"
                   << std::endl;
   }

   // True on the first occasion only: the caller prints its message then.
   bool first() { return _count++ == 0; }

private:
   std::string _owner, _what;
   long _count = 0;
};

#endif
