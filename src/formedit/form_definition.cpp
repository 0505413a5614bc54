// (unit being written)
