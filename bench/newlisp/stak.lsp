; Takeuchi function with its arguments passed through dynamically bound variables:
; stak-aux takes no parameters and reads x, y and z from the newest bindings; each
; recursive call rebinds them with let (a parallel binding).
; (stak 18 12 6) is 7; it runs 30 times and the results are summed.
; Expected result: 210
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (stak x y z) (stak-aux))

(define (stak-aux)
  (if (not (< y x))
      z
      (let ((x (let ((x (- x 1)) (y y) (z z)) (stak-aux)))
            (y (let ((x (- y 1)) (y z) (z x)) (stak-aux)))
            (z (let ((x (- z 1)) (y x) (z y)) (stak-aux))))
        (stak-aux))))

(define (repeat-stak n)
  (let ((sum 0))
    (dotimes (i n) (setq sum (+ sum (stak 18 12 6))))
    sum))

(report (repeat-stak 30) 210)
(exit)
