(defun cube (n) (times n n n))
