// lorm-phsp: phase-space samples for the Dalitz analysis (see lorm-phsp --help).
#include "PhspCommand.h"

int main(int argc, char **argv)
{
   return LormPhspCommand::run(argc, argv);
}
